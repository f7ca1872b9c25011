// Values that follow a course over the clock's own time rather than a hand on a slider: a ramp, a sine, a
// distance counting down at a ground speed, or a course recorded as points. The time is the clock's: it
// moves on by 1/rate at each update, so pausing the clock holds a course and stepping it steps the course
// exactly. Values are in the host's own units.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace workbench {

struct Profile {
    enum class Kind { ramp, sine, countdown, recorded };
    Kind kind = Kind::ramp;
    // ramp: from, to, seconds; sine: centre, amplitude, period in seconds; countdown: the distance at the
    // start and the ground speed in distance units an hour.
    double a = 0, b = 0, c = 0;
    std::vector<std::pair<double, double>> points;  // recorded: (seconds, value), by time

    // The value `seconds` after the course began.
    double value_at(double seconds) const;
    // As parse_profile reads it: "ramp 0 180 30", "sine 0 2000 20", "countdown 40 120",
    // "recorded 0,0 10,50 20,30".
    std::string text() const;
};

// Reads a course from its text (Profile::text); returns what is wrong with it, or an empty text.
std::string parse_profile(std::string_view text, Profile& profile);

// The values that follow a course, each with the time it has run.
class Profiles {
  public:
    struct Following {
        Profile profile;
        // The clock's time since the course began: `before` seconds, then `updates` at `rate` a second
        // (counted, not summed, so that N updates at rate R are N / R seconds to the last bit).
        double before = 0;
        std::int64_t updates = 0;
        double rate = 1;
        double seconds() const { return before + static_cast<double>(updates) / rate; }
    };

    void follow(std::int32_t token, Profile profile, double seconds = 0) {
        following_[token] = {.profile = std::move(profile), .before = seconds};
    }
    // Stops a course; false when the value followed none.
    bool stop(std::int32_t token) { return following_.erase(token) > 0; }
    void clear() { following_.clear(); }
    // The values the courses give for the coming update, by host variable.
    std::vector<std::pair<std::int32_t, double>> values() const;
    // An update at `rate` updates a second was made: every course moves on by 1/rate.
    void updated(double rate);
    const std::map<std::int32_t, Following>& following() const { return following_; }

  private:
    std::map<std::int32_t, Following> following_;
};

}  // namespace workbench
