// The key events the gauges sent, as the page lists them: an event a gauge sends at every update is one
// entry that counts, not a line an update. Only the newest entries are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "worker_answer.h"

namespace workbench {

class KeyLog {
  public:
    static constexpr std::size_t KEPT = 200;

    struct Entry {
        std::uint64_t id = 0;  // counts up from 1
        int gauge = 0;
        std::string title;  // the gauge's when it sent the event: kept when the panel is loaded again
        std::uint32_t event = 0, value = 0;
        std::uint64_t count = 0;
        std::int64_t first_tick = 0, last_tick = 0;
    };

    // Takes a key event sent at `tick` by the gauge titled `title`: it counts in the gauge's last entry when
    // that holds the same event and value and was sent at this tick or the one before, else it makes a new
    // entry. Returns the entry's id.
    std::uint64_t take(const KeySent& key, std::int64_t tick, const std::string& title) {
        Entry* last = nullptr;
        for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry)
            if (entry->gauge == key.gauge && entry->title == title) {
                last = &*entry;
                break;
            }
        if (last != nullptr && last->event == key.event && last->value == key.value &&
            last->last_tick >= tick - 1) {
            ++last->count;
            last->last_tick = tick;
            return last->id;
        }
        entries_.push_back({.id = ++ids_,
                            .gauge = key.gauge,
                            .title = title,
                            .event = key.event,
                            .value = key.value,
                            .count = 1,
                            .first_tick = tick,
                            .last_tick = tick});
        if (entries_.size() > KEPT) entries_.pop_front();
        return ids_;
    }

    const std::deque<Entry>& entries() const { return entries_; }

  private:
    std::deque<Entry> entries_;
    std::uint64_t ids_ = 0;
};

}  // namespace workbench
