// What a scenario expects the host to see after the steps before it: a value, an angle or a text an element
// shows, which elements are hidden, the key events the gauge sent and the click sounds it played. The lines
// are written as in these examples (element numbers are places in drawing order, as the listing prints them):
//
//   expect value 4 = 25.6              what element 4's update callback returned at the last update
//   expect value 1 = 0, 609.9          a moving picture's two values, x then y
//   expect value 4 = 25 within 0.5     numbers compare within 0.000001 unless the line states a tolerance
//   expect angle 4 = 270 within 10     a needle's direction, in degrees clockwise from 12 o'clock
//   expect text 3 = "25.7"             a text string's text, every character of it
//   expect hidden 1 3                  the elements carry DRAW_HIDDEN
//   expect not hidden 0 2 4            they do not
//   expect keys 65834 x 3              the key events sent since the last `expect keys` (or the start), in
//   expect keys none                   order, runs of one event counted; `65834 (value 5)` for a value not 0
//   expect sound played                the click sound played once since the last `expect sound` (or the
//   expect sound played x 2            start), or that often;
//   expect sound none                  the gauge asked for no click sound
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace standin {
class Gauge;
class Host;
}  // namespace standin

namespace gaugeview {

// Numbers compare within this much unless the line states its own tolerance.
inline constexpr double DEFAULT_TOLERANCE = 1e-6;

// A key event as the host receives it: (event id, value).
using SentEvent = std::pair<std::uint32_t, std::uint32_t>;

// A stretch of one key event sent again and again.
struct KeyRun {
    SentEvent event;
    std::uint64_t count = 1;
    friend bool operator==(const KeyRun&, const KeyRun&) = default;
};

// Key events as they come, kept as runs so that a long run of updates takes no more memory than a short
// one: past a page of runs the rest are only counted.
class KeyRuns {
  public:
    static constexpr std::size_t MAX_RUNS = 64;
    void add(const SentEvent& event);
    void clear() { *this = {}; }
    bool any() const { return !runs_.empty(); }
    const std::vector<KeyRun>& runs() const { return runs_; }
    std::uint64_t left_out() const { return left_out_; }
    // "65834 (value 0) x 3, 65839 (value 0) x 1", or "none".
    std::string text() const;

  private:
    std::vector<KeyRun> runs_;
    std::uint64_t left_out_ = 0;
};

struct Expectation {
    enum class Kind { value, angle, text, hidden, not_hidden, keys, sound };
    Kind kind;
    std::vector<std::size_t> elements;     // value, angle, text: one; hidden, not_hidden: one or more
    std::vector<double> numbers;           // value: one, or x and y of a moving picture; angle: degrees
    double tolerance = DEFAULT_TOLERANCE;  // value, angle
    std::string text;                      // text
    std::vector<KeyRun> keys;              // keys: empty for none
    std::uint64_t sounds = 0;              // sound: how often it played; 0 for none
};

// Holds a scenario's expectations against what the host holds of a gauge. It takes the key events the
// session collects, and reads the rest from the host when a line asks.
class ExpectationChecker {
  public:
    ExpectationChecker(standin::Host& host, const standin::Gauge& gauge);

    // Why the expectation cannot apply to this gauge at all (no such element, or one of a kind that
    // shows no such thing), or an empty text. Checked for every line before the scenario runs.
    std::string problem(const Expectation& expectation) const;

    void saw_key_event(const SentEvent& event) { keys_.add(event); }

    // Empty when the expectation holds; otherwise "expected ..., got ...".
    std::string check(const Expectation& expectation);

  private:
    std::string check_value(const Expectation& expectation) const;
    std::string check_angle(const Expectation& expectation) const;
    std::string check_text(const Expectation& expectation) const;
    std::string check_hidden(const Expectation& expectation) const;
    std::string check_keys(const Expectation& expectation);
    std::string check_sound(const Expectation& expectation);

    standin::Host& host_;
    const standin::Gauge& gauge_;
    KeyRuns keys_;                      // since the last `expect keys`
    std::size_t sound_calls_seen_ = 0;  // the sound library's calls up to the last `expect sound`
};

// What the gauge shows now, as the lines of a scenario that expect it, without their word "expect": the
// value of every needle, icon and moving picture ("value 4 = 90"), the text of every text string ("text 3 =
// \"25.7\""), and which elements are hidden and which not. Each holds until the gauge shows otherwise.
std::vector<std::string> stated_expectations(const standin::Gauge& gauge);

// A number as short as it can be written and still read back the same, e.g. "609.9" or "0.1".
std::string shortest(double number);

}  // namespace gaugeview
