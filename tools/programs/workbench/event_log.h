// The events the page's event stream reads, numbered from 1 in the order they were published. Only the
// newest are kept (a bound on their count and on their bytes), so that a page that falls behind costs
// little; a reader that asks for events no longer kept is told so and builds itself afresh.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace workbench {

class EventLog {
  public:
    // A few seconds' worth of frames, and never more than some megabytes of pictures.
    static constexpr std::size_t KEPT_EVENTS = 512;
    static constexpr std::size_t KEPT_BYTES = 16 << 20;

    explicit EventLog(std::size_t kept_events = KEPT_EVENTS, std::size_t kept_bytes = KEPT_BYTES);

    // Adds an event named `name` with `data` (one line of JSON) and returns its number. The newest event is
    // always kept, however large.
    std::uint64_t publish(std::string_view name, std::string_view data);

    // The number of the last event published (0: none yet).
    std::uint64_t last() const;

    // Where a page's stream starts: after the event the page's Last-Event-ID names when it reconnects and
    // that number is one of ours, else after the last event (a new page starts with what comes next).
    std::uint64_t resume_point(const std::optional<std::string>& last_event_id) const;

    struct Read {
        std::string text;     // the events after the point asked for, as the stream sends them
        bool missed = false;  // some of them are no longer kept
    };
    // The events after number `after`, waiting up to `timeout` for one, as many as fit in `most` bytes (the
    // first always); advances `after` past them. Empty when none came in time or the log is closed. A stream
    // far behind so takes the events it missed a part at a time, never a copy of the whole log at once.
    static constexpr std::size_t READ_BYTES = 1 << 20;
    Read read(std::uint64_t& after, std::chrono::milliseconds timeout, std::size_t most = READ_BYTES) const;

    // Releases every reader and every later read at once; the server is stopping.
    void close();
    bool closed() const;

  private:
    const std::size_t kept_events_, kept_bytes_;
    mutable std::mutex mutex_;
    mutable std::condition_variable published_;
    std::deque<std::pair<std::uint64_t, std::string>> events_;  // number, text as sent
    std::uint64_t count_ = 0;
    std::size_t bytes_ = 0;
    bool closed_ = false;
};

}  // namespace workbench
