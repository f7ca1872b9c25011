/*
 * Stores each event as its finished "id, event, data" text in a deque under one mutex, so a read
 * only joins strings. Publish trims the oldest while either bound is exceeded, and the condition
 * variable wakes readers blocked in read when an event arrives or close is called.
 */
#include "event_log.h"

#include <charconv>

namespace workbench {

EventLog::EventLog(std::size_t kept_events, std::size_t kept_bytes)
    : kept_events_(kept_events), kept_bytes_(kept_bytes) {}

std::uint64_t EventLog::publish(std::string_view name, std::string_view data) {
    std::uint64_t number;
    {
        std::lock_guard lock(mutex_);
        number = ++count_;
        std::string text = "id: " + std::to_string(number) + "\nevent: ";
        text.append(name).append("\ndata: ").append(data).append("\n\n");
        bytes_ += text.size();
        events_.emplace_back(number, std::move(text));
        // The size() > 1 test keeps the newest event even when it alone exceeds kept_bytes_.
        while (events_.size() > 1 && (events_.size() > kept_events_ || bytes_ > kept_bytes_)) {
            bytes_ -= events_.front().second.size();
            events_.pop_front();
        }
    }
    // Notifying after the lock is released means woken readers do not block at once on the mutex.
    published_.notify_all();
    return number;
}

std::uint64_t EventLog::last() const {
    std::lock_guard lock(mutex_);
    return count_;
}

std::uint64_t EventLog::resume_point(const std::optional<std::string>& last_event_id) const {
    std::lock_guard lock(mutex_);
    if (last_event_id) {
        const std::string& text = *last_event_id;
        std::uint64_t id = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
        // Empty text, trailing characters or a number above count_ fall through; "0" resumes from
        // the oldest event kept.
        if (!text.empty() && error == std::errc() && end == text.data() + text.size() && id <= count_)
            return id;
    }
    return count_;
}

EventLog::Read EventLog::read(std::uint64_t& after, std::chrono::milliseconds timeout,
                              std::size_t most) const {
    std::unique_lock lock(mutex_);
    published_.wait_for(lock, timeout, [&] { return closed_ || count_ > after; });
    Read read;
    if (closed_ || count_ <= after) return read;
    // With after 3 and events from 6 on kept, events 4 and 5 are gone.
    read.missed = events_.front().first > after + 1;
    std::uint64_t last = after;
    for (const auto& [number, event] : events_) {
        if (number <= after) continue;
        // The first event is taken even when larger than most.
        if (!read.text.empty() && read.text.size() + event.size() > most) break;
        read.text += event;
        last = number;
    }
    after = last;
    return read;
}

void EventLog::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    published_.notify_all();
}

bool EventLog::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

}  // namespace workbench
