// A mouse button held on an area whose flags ask for repeats. When the host calls a handler is the host's
// to decide; the workbench calls it once at the press, then once before every update from the
// REPEAT_FROM-th update after the press on, until the button is released. A hold the page never ends (its
// tab closed with the button down) ends by itself after LONGEST_HOLD.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace workbench {

class HeldButton {
  public:
    using Time = std::chrono::steady_clock::time_point;
    static constexpr int REPEAT_FROM = 4;  // the first repeat comes before the fourth update after the press
    static constexpr std::chrono::seconds LONGEST_HOLD{60};

    struct Place {
        int gauge = 0, x = 0, y = 0;
        friend bool operator==(const Place&, const Place&) = default;
    };

    void press(Place place, Time now) { held_ = Hold{place, 0, now}; }
    void release() { held_.reset(); }
    bool held() const { return held_.has_value(); }

    // An update is about to be made: the click to repeat before it, if any.
    std::optional<Place> before_update(Time now) {
        if (!held_) return std::nullopt;
        if (now - held_->since > LONGEST_HOLD) {
            held_.reset();
            return std::nullopt;
        }
        if (++held_->updates < REPEAT_FROM) return std::nullopt;
        return held_->place;
    }

  private:
    struct Hold {
        Place place;
        int updates;  // updates since the press, this one counted
        Time since;
    };
    std::optional<Hold> held_;
};

}  // namespace workbench
