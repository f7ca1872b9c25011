/*
 * Reads the "expect ..." lines of a scenario into Expectation values and checks them against the
 * gauge a host is running. Each check returns an empty string when it holds, or otherwise a
 * message saying what was expected and what was got. The checker carries two running tallies: key
 * events collected into `keys_` until the next keys check, and a mark into the host's log of sound
 * calls. So "expect keys" and "expect sound" cover only what happened since the last expectation
 * of that kind. `stated_expectations` goes the other way, writing the gauge's current state as
 * lines in the grammar `parse_expect` reads.
 */
#include "expectation.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <string_view>

#include "framework/needle.h"
#include "host/calls/host.h"
#include "host/isolation/pointer_checks.h"
#include "host/loader/module.h"
#include "host/render/printable.h"
#include "host/render/render.h"
#include "steps.h"

namespace gaugeview {
namespace {

// Reads an expect line from left to right; each read skips the blanks before what it reads.
class Cursor {
  public:
    // The cursor only looks at the text and does not own it, so the line has to outlive the
    // cursor.
    explicit Cursor(std::string_view text) : text_(text) {}

    void skip_blanks() {
        // Uses std::isspace on unsigned char, because a negative char value is undefined for
        // isspace.
        while (!text_.empty() && std::isspace(static_cast<unsigned char>(text_.front())))
            text_.remove_prefix(1);
    }
    bool at_end() {
        skip_blanks();
        return text_.empty();
    }
    // Takes the word if it comes next, as a word of its own.
    bool take_word(std::string_view word) {
        // A letter, digit or underscore right after the word means it is only the start of a
        // longer word: "values" does not take "value".
        skip_blanks();
        if (!text_.starts_with(word)) return false;
        const std::string_view after = text_.substr(word.size());
        if (!after.empty() &&
            (std::isalnum(static_cast<unsigned char>(after.front())) || after.front() == '_'))
            return false;
        text_ = after;
        return true;
    }
    bool take(char c) {
        skip_blanks();
        if (text_.empty() || text_.front() != c) return false;
        text_.remove_prefix(1);
        return true;
    }
    template <class Integer>
    std::optional<Integer> whole_number() {
        // std::from_chars takes no leading '+' and rejects a minus sign for unsigned types, so
        // such text gives nullopt and the text is not consumed.
        skip_blanks();
        Integer number{};
        const auto [end, error] = std::from_chars(text_.data(), text_.data() + text_.size(), number);
        if (error != std::errc() || end == text_.data()) return std::nullopt;
        text_.remove_prefix(static_cast<std::size_t>(end - text_.data()));
        return number;
    }
    // Any number strtod reads up to the next blank or comma, "nan" and "inf" included.
    std::optional<double> real_number() {
        skip_blanks();
        // Reads to the end of the text when no blank or comma follows.
        const std::size_t length = std::min(text_.find_first_of(" \t,"), text_.size());
        const std::string word(text_.substr(0, length));
        if (word.empty()) return std::nullopt;
        char* end = nullptr;
        const double number = std::strtod(word.c_str(), &end);
        // The whole word must be a number, so "25.6x" gives nullopt and the text is left as it
        // was.
        if (end != word.c_str() + word.size()) return std::nullopt;
        text_.remove_prefix(length);
        return number;
    }
    // A text in double quotes, in which \" is a quote and \\ a backslash. Throws when it does not end.
    std::optional<std::string> quoted_text() {
        skip_blanks();
        if (text_.empty() || text_.front() != '"') return std::nullopt;
        std::string text;
        for (std::size_t i = 1; i < text_.size(); ++i) {
            char c = text_[i];
            if (c == '"') {
                text_.remove_prefix(i + 1);
                return text;
            }
            // Any other backslash is kept as written, so \n stays a backslash followed by n.
            if (c == '\\' && i + 1 < text_.size() && (text_[i + 1] == '"' || text_[i + 1] == '\\'))
                c = text_[++i];
            text += c;
        }
        // Throws instead of returning nullopt, so an unclosed quote gets its own message instead
        // of the generic malformed form.
        throw UsageError("the text " + std::string(text_) + " has no closing quote");
    }

  private:
    std::string_view text_;
};

// The element numbers of a hidden or not hidden line, separated by blanks or commas.
std::vector<std::size_t> element_list(Cursor& cursor) {
    std::vector<std::size_t> elements;
    while (!cursor.at_end()) {
        // The comma is optional, so "1 3", "1,3" and "1, 3" all give {1, 3}.
        if (!elements.empty()) cursor.take(',');
        const auto element = cursor.whole_number<std::size_t>();
        // Any word that is not a number empties the whole list, and callers treat an empty list as
        // malformed.
        if (!element) return {};
        elements.push_back(*element);
    }
    return elements;
}

// "within TOLERANCE" or nothing, to the end of the line.
std::optional<double> tolerance(Cursor& cursor) {
    // A line with no tolerance clause gets DEFAULT_TOLERANCE.
    if (cursor.at_end()) return DEFAULT_TOLERANCE;
    if (!cursor.take_word("within")) return std::nullopt;
    const auto tolerance = cursor.real_number();
    if (!tolerance || !cursor.at_end()) return std::nullopt;
    // Written as !(x >= 0) so that NaN fails too, together with negative values.
    if (!(*tolerance >= 0) || std::isinf(*tolerance))
        throw UsageError("a tolerance is a finite number 0 or more, not " + shortest(*tolerance));
    return tolerance;
}

// "EVENT [(value V)] [x COUNT], ..." or "none".
std::optional<std::vector<KeyRun>> key_runs(Cursor& cursor) {
    std::vector<KeyRun> runs;
    // "none" must be the whole rest of the line, and it gives an empty list of runs.
    if (cursor.take_word("none")) return cursor.at_end() ? std::optional(runs) : std::nullopt;
    do {
        KeyRun run;
        const auto event = cursor.whole_number<std::uint32_t>();
        if (!event) return std::nullopt;
        run.event.first = *event;
        if (cursor.take('(')) {
            const auto value =
                cursor.take_word("value") ? cursor.whole_number<std::uint32_t>() : std::nullopt;
            if (!value || !cursor.take(')')) return std::nullopt;
            run.event.second = *value;
        }
        if (cursor.take('x')) {
            const auto count = cursor.whole_number<std::uint64_t>();
            if (!count) return std::nullopt;
            if (*count == 0) throw UsageError("a key event is expected once or more often, not 0 times");
            run.count = *count;
        }
        // Adjacent equal events merge, as `KeyRuns::add` merges what the host sends, so the two
        // lists compare equal run for run: "5 x 2, 5" becomes 5 x 3.
        if (!runs.empty() && runs.back().event == run.event)
            runs.back().count += run.count;
        else
            runs.push_back(run);
    } while (cursor.take(','));
    if (!cursor.at_end()) return std::nullopt;
    return runs;
}

// How each expectation is written, for messages about a line that gets it wrong.
constexpr std::array<std::pair<const char*, const char*>, 7> FORMS = {{
    {"value",
     "expect value ELEMENT = NUMBER [within TOLERANCE], e.g. expect value 4 = 25.6 (a moving "
     "picture: = X, Y)"},
    {"angle", "expect angle ELEMENT = DEGREES [within TOLERANCE], e.g. expect angle 4 = 270 within 10"},
    {"text", "expect text ELEMENT = \"TEXT\", e.g. expect text 3 = \"25.7\""},
    {"hidden", "expect hidden ELEMENT..., e.g. expect hidden 1 3"},
    {"not hidden", "expect not hidden ELEMENT..., e.g. expect not hidden 0 2 4"},
    {"keys", "expect keys EVENT [x COUNT], ... or expect keys none, e.g. expect keys 65834 x 3"},
    {"sound", "expect sound played [x COUNT] or expect sound none"},
}};

// Picks the example form for the expectation kind so the message shows the right syntax; an
// unknown kind gets the line alone.
UsageError malformed(std::string_view kind, std::string_view line) {
    for (const auto& [name, form] : FORMS)
        if (kind == name)
            return UsageError("malformed \"expect " + std::string(line) + "\": expected " + form);
    return UsageError("malformed \"expect " + std::string(line) + "\"");
}

std::string element_name(const standin::Gauge& gauge, std::size_t index) {
    return standin::describe_element(&gauge.element(index), index);
}

std::string numbers_text(const std::vector<double>& numbers) {
    std::string text;
    // Joins the numbers with ", ", for example {3, 4.5} gives "3, 4.5".
    for (double number : numbers) text += (text.empty() ? "" : ", ") + shortest(number);
    return text;
}

bool close_enough(double got, double expected, double tolerance) {
    // NaN matches only NaN, and an infinity only the same infinity; other values match within an
    // absolute tolerance. For example, 25.64 against 25.6 within 0.05 holds, since 0.04 ≤ 0.05.
    if (std::isnan(expected) || std::isnan(got)) return std::isnan(expected) && std::isnan(got);
    if (std::isinf(expected) || std::isinf(got)) return got == expected;
    return std::fabs(got - expected) <= tolerance;
}

std::string within_text(double tolerance) {
    // The default tolerance is left out of messages, so they read like the line that was written.
    return tolerance == DEFAULT_TOLERANCE ? "" : " within " + shortest(tolerance);
}

// Degrees clockwise from 12 o'clock, from 0 up to 360.
double clock_degrees(double radians) {
    // A radian angle of 0 comes out as 90 and -π/2 as 0. -π gives fmod(-90, 360) = -90, which the
    // next line turns into 270.
    double degrees = std::fmod(radians * 180.0 / std::numbers::pi + 90.0, 360.0);
    if (degrees < 0) degrees += 360.0;
    return degrees;
}

std::string times(std::uint64_t count) {
    return count == 1 ? "once" : count == 2 ? "twice" : std::to_string(count) + " times";
}

}  // namespace

// Writes the shortest text that reads back as the same double, for example 0.1 as "0.1". The
// 64-character buffer is enough for any double.
std::string shortest(double number) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
    return std::string(buffer.data(), result.ptr);
}

// A repeat of the last event only adds to its count, even once the list is full. A new event
// beyond MAX_RUNS is only counted in `left_out_`.
void KeyRuns::add(const SentEvent& event) {
    if (!runs_.empty() && runs_.back().event == event)
        ++runs_.back().count;
    else if (runs_.size() < MAX_RUNS)
        runs_.push_back({event, 1});
    else
        ++left_out_;
}

std::string KeyRuns::text() const {
    std::string text;
    for (const KeyRun& run : runs_)
        text += (text.empty() ? "" : ", ") + std::to_string(run.event.first) + " (value " +
                std::to_string(run.event.second) + ") x " + std::to_string(run.count);
    // Events that did not fit are summed up at the end, as in "..., and 4 more".
    if (left_out_ != 0) text += ", and " + std::to_string(left_out_) + " more";
    return text.empty() ? "none" : text;
}

Expectation parse_expect(std::string_view line) {
    Cursor cursor(line);
    Expectation expectation{};
    // Reads "ELEMENT =" for the kinds that name one element, throwing the form of `kind` when
    // either part is missing.
    const auto expect_element = [&](std::string_view kind) {
        const auto element = cursor.whole_number<std::size_t>();
        if (!element || !cursor.take('=')) throw malformed(kind, line);
        expectation.elements = {*element};
    };
    if (cursor.take_word("value")) {
        expectation.kind = Expectation::Kind::value;
        expect_element("value");
        do {
            const auto number = cursor.real_number();
            if (!number) throw malformed("value", line);
            expectation.numbers.push_back(*number);
        } while (expectation.numbers.size() < 2 && cursor.take(','));
        const auto within = tolerance(cursor);
        if (!within) throw malformed("value", line);
        expectation.tolerance = *within;
    } else if (cursor.take_word("angle")) {
        expectation.kind = Expectation::Kind::angle;
        expect_element("angle");
        const auto degrees = cursor.real_number();
        // The tolerance is read only when degrees were read, so a missing angle makes the line
        // malformed and `degrees` is never dereferenced empty.
        const auto within = degrees ? tolerance(cursor) : std::nullopt;
        if (!within) throw malformed("angle", line);
        // Accepts 0 but not 360, so each direction has one spelling.
        if (!std::isfinite(*degrees) || *degrees < 0 || *degrees >= 360)
            throw UsageError("an angle is in degrees clockwise from 12 o'clock, from 0 up to 360, not " +
                             shortest(*degrees));
        expectation.numbers = {*degrees};
        expectation.tolerance = *within;
    } else if (cursor.take_word("text")) {
        expectation.kind = Expectation::Kind::text;
        expect_element("text");
        auto text = cursor.quoted_text();
        if (!text || !cursor.at_end()) throw malformed("text", line);
        expectation.text = std::move(*text);
    } else if (cursor.take_word("hidden")) {
        expectation.kind = Expectation::Kind::hidden;
        expectation.elements = element_list(cursor);
        if (expectation.elements.empty()) throw malformed("hidden", line);
    } else if (cursor.take_word("not")) {
        if (!cursor.take_word("hidden")) throw malformed("not hidden", line);
        expectation.kind = Expectation::Kind::not_hidden;
        expectation.elements = element_list(cursor);
        if (expectation.elements.empty()) throw malformed("not hidden", line);
    } else if (cursor.take_word("keys")) {
        expectation.kind = Expectation::Kind::keys;
        auto runs = key_runs(cursor);
        if (!runs) throw malformed("keys", line);
        expectation.keys = std::move(*runs);
    } else if (cursor.take_word("sound")) {
        expectation.kind = Expectation::Kind::sound;
        if (cursor.take_word("none")) {
            expectation.sounds = 0;
        } else if (!cursor.take_word("played")) {
            throw malformed("sound", line);
        } else {
            expectation.sounds = 1;
            if (cursor.take('x')) {
                const auto count = cursor.whole_number<std::uint64_t>();
                if (!count) throw malformed("sound", line);
                // A count of zero is refused with a pointer to "expect sound none", the one way to
                // expect silence.
                if (*count == 0) throw UsageError("\"expect sound played x 0\": write expect sound none");
                expectation.sounds = *count;
            }
        }
        if (!cursor.at_end()) throw malformed("sound", line);
    } else {
        // The first word of the line goes in the message; an empty line gets its own wording.
        const std::string what(line.substr(0, line.find_first_of(" \t")));
        throw UsageError((what.empty() ? std::string("\"expect\" expects something")
                                       : "unknown expectation \"" + what + "\"") +
                         " (expected value, angle, text, hidden, not hidden, keys or sound)");
    }
    return expectation;
}

ExpectationChecker::ExpectationChecker(standin::Host& host, const standin::Gauge& gauge)
    : host_(host), gauge_(gauge), sound_calls_seen_(host.sound().calls().size()) {}

std::string ExpectationChecker::problem(const Expectation& expectation) const {
    // Checks that every listed element exists and fits the kind. An empty string means the
    // expectation can be checked against this gauge.
    const std::size_t count = gauge_.elements().size();
    for (std::size_t index : expectation.elements) {
        if (index >= count)
            return "the gauge has no element " + std::to_string(index) + " (its elements are 0 to " +
                   std::to_string(count - 1) + ")";
        const std::int32_t kind = gauge_.element(index).kind;
        const std::string name = element_name(gauge_, index);
        switch (expectation.kind) {
            // Of these kinds, only a moving element shows two values, its x and y.
            case Expectation::Kind::value:
                if (kind != gauge::ELEMENT_NEEDLE && kind != gauge::ELEMENT_ICON &&
                    kind != gauge::ELEMENT_STRING && kind != gauge::ELEMENT_MOVING)
                    return name + " shows no value";
                if (kind == gauge::ELEMENT_MOVING && expectation.numbers.size() != 2)
                    return name + " shows two values, x and y: expect value " + std::to_string(index) +
                           " = X, Y";
                if (kind != gauge::ELEMENT_MOVING && expectation.numbers.size() != 1)
                    return name + " shows one value, not two";
                break;
            case Expectation::Kind::angle:
                if (kind != gauge::ELEMENT_NEEDLE) return name + " is no needle and has no angle";
                break;
            case Expectation::Kind::text:
                if (kind != gauge::ELEMENT_STRING) return name + " is no text string";
                break;
            // Hidden, not hidden, keys and sound work on every element kind; keys and sound name
            // no elements at all.
            default:
                break;
        }
    }
    return {};
}

std::string ExpectationChecker::check(const Expectation& expectation) {
    // An element's kind may have changed since the scenario began; the host no longer draws it then.
    if (std::string text = problem(expectation); !text.empty())
        return "expected the gauge the scenario began with, got one changed under it: " + text;
    switch (expectation.kind) {
        case Expectation::Kind::value:
            return check_value(expectation);
        case Expectation::Kind::angle:
            return check_angle(expectation);
        case Expectation::Kind::text:
            return check_text(expectation);
        case Expectation::Kind::hidden:
        case Expectation::Kind::not_hidden:
            return check_hidden(expectation);
        case Expectation::Kind::keys:
            return check_keys(expectation);
        case Expectation::Kind::sound:
            return check_sound(expectation);
    }
    // Reached only for an enum value outside the listed kinds.
    return {};
}

std::string ExpectationChecker::check_value(const Expectation& expectation) const {
    const std::size_t index = expectation.elements.front();
    const std::vector<double> shown = gauge_.shown(index);
    const std::string expected = "expected " + element_name(gauge_, index) + " to show " +
                                 numbers_text(expectation.numbers) + within_text(expectation.tolerance);
    // An element that has not been updated shows nothing, which is reported apart from a wrong
    // value.
    if (shown.empty()) return expected + ", got no value: the gauge has not been updated yet";
    // The counts must match before any number is compared; `problem` has already checked them
    // against the element's kind.
    bool holds = shown.size() == expectation.numbers.size();
    for (std::size_t i = 0; holds && i < shown.size(); ++i)
        holds = close_enough(shown[i], expectation.numbers[i], expectation.tolerance);
    return holds ? "" : expected + ", got " + numbers_text(shown);
}

std::string ExpectationChecker::check_angle(const Expectation& expectation) const {
    const std::size_t index = expectation.elements.front();
    // The cast is valid because `problem` has just confirmed the element is a needle.
    const auto& needle = reinterpret_cast<const gauge::NeedleElement&>(gauge_.element(index));
    const std::string expected = "expected " + element_name(gauge_, index) + " at " +
                                 shortest(expectation.numbers.front()) + " degrees" +
                                 within_text(expectation.tolerance);
    if (std::string text = standin::calibration_problem(needle.nonlinearity, needle.nonlinearity_count);
        !text.empty())
        return expected + ", got a needle without its angles: " + text;
    // As the host draws it: a needle not updated yet shows its first row.
    const std::vector<double> shown = gauge_.shown(index);
    // NaN stands for "not updated yet", which `needle_angle` draws at the needle's first row.
    const double value = shown.empty() ? std::numeric_limits<double>::quiet_NaN() : shown.front();
    const double got = clock_degrees(standin::needle_angle(needle, value));
    double off = std::fabs(got - expectation.numbers.front());
    // Takes the shorter way round the dial: 359 against 1 is 2 degrees off, not 358.
    off = std::min(off, 360.0 - off);
    if (off <= expectation.tolerance) return {};
    // A tenth of a degree is as close as anyone reads a dial.
    return expected + ", got " + shortest(std::round(got * 10) / 10) + " degrees";
}

std::string ExpectationChecker::check_text(const Expectation& expectation) const {
    const std::size_t index = expectation.elements.front();
    const std::string got = gauge_.text(index);
    // The comparison is exact, with no tolerance; `printable` only affects how the message shows
    // the texts.
    if (got == expectation.text) return {};
    return "expected \"" + standin::printable(expectation.text) + "\" in " + element_name(gauge_, index) +
           ", got \"" + standin::printable(got) + "\"";
}

std::string ExpectationChecker::check_hidden(const Expectation& expectation) const {
    const bool hidden = expectation.kind == Expectation::Kind::hidden;
    std::string wrong;
    for (std::size_t index : expectation.elements)
        if (((gauge_.element(index).draw_flags & gauge::DRAW_HIDDEN) != 0) != hidden)
            wrong += (wrong.empty() ? "" : ", ") + element_name(gauge_, index);
    if (wrong.empty()) return {};
    std::string listed;
    for (std::size_t index : expectation.elements)
        listed += (listed.empty() ? "" : ", ") + std::to_string(index);
    return std::string("expected ") + (expectation.elements.size() == 1 ? "element " : "elements ") + listed +
           (hidden ? " hidden" : " not hidden") + ", got " + wrong + (hidden ? " not hidden" : " hidden");
}

std::string ExpectationChecker::check_keys(const Expectation& expectation) {
    // Fails whenever events were left out, because the stored runs are then incomplete and cannot
    // be compared.
    const bool holds = keys_.left_out() == 0 && keys_.runs() == expectation.keys;
    std::string got = keys_.text();
    // Cleared whether or not the check holds, so the next "expect keys" sees only events after
    // this one.
    keys_.clear();
    if (holds) return {};
    std::string wanted;
    for (const KeyRun& run : expectation.keys)
        wanted += (wanted.empty() ? "" : ", ") + std::to_string(run.event.first) + " (value " +
                  std::to_string(run.event.second) + ") x " + std::to_string(run.count);
    return "expected key events " + (wanted.empty() ? std::string("none") : wanted) +
           " since the last expect keys, got " + got;
}

std::string ExpectationChecker::check_sound(const Expectation& expectation) {
    const auto& calls = host_.sound().calls();
    std::uint64_t played = 0, refused = 0;
    // The min covers a log shorter than the mark, in which case no call counts.
    for (std::size_t i = std::min(sound_calls_seen_, calls.size()); i < calls.size(); ++i) {
        if (calls[i].operation != "sound_play") continue;
        // A sound_play call with a nonzero result counts as played, one with 0 as refused.
        ++(calls[i].result != 0 ? played : refused);
    }
    // The mark advances even when the check fails, so the next "expect sound" starts after these
    // calls.
    sound_calls_seen_ = calls.size();
    // Refused plays count against "none" only; "played x 2" holds with two played and one refused.
    if (played == expectation.sounds && (expectation.sounds != 0 || refused == 0)) return {};
    std::string got = played == 0 ? "no click sound" : "the click sound played " + times(played);
    if (refused != 0)
        got += ", and " + std::to_string(refused) + (refused == 1 ? " play" : " plays") +
               " the sound library refused";
    return std::string("expected ") +
           (expectation.sounds == 0 ? "no click sound"
                                    : "the click sound played " + times(expectation.sounds)) +
           " since the last expect sound, got " + got;
}

}  // namespace gaugeview

namespace gaugeview {

// Returns lines without the "expect " word, in the form `parse_expect` reads; values carry no
// tolerance and so use the default. Hidden and shown elements are gathered into one "hidden" line
// and one "not hidden" line, placed after the per-element lines.
std::vector<std::string> stated_expectations(const standin::Gauge& gauge) {
    std::vector<std::string> lines;
    std::string hidden, shown;
    const std::size_t count = gauge.elements().size();
    for (std::size_t index = 0; index < count; ++index) {
        const gauge::ElementHeader& element = gauge.element(index);
        ((element.draw_flags & gauge::DRAW_HIDDEN) != 0 ? hidden : shown) += " " + std::to_string(index);
        if (element.kind == gauge::ELEMENT_STRING) {
            const std::string text = gauge.text(index);
            // A text that cannot stand on one line of a scenario is left out.
            const bool one_line = std::none_of(text.begin(), text.end(), [](char c) {
                return std::iscntrl(static_cast<unsigned char>(c)) != 0;
            });
            if (!one_line) continue;
            std::string quoted;
            // Quotes and backslashes get a backslash, exactly the two escapes `quoted_text`
            // undoes.
            for (char c : text) quoted += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
            lines.push_back("text " + std::to_string(index) + " = \"" + quoted + "\"");
            continue;
        }
        if (element.kind != gauge::ELEMENT_NEEDLE && element.kind != gauge::ELEMENT_ICON &&
            element.kind != gauge::ELEMENT_MOVING)
            continue;
        // Needle, icon and moving elements give their shown values; other kinds give no value
        // line.
        const std::vector<double> values = gauge.shown(index);
        // Before the first update an element shows nothing yet; what is not a finite number is not written.
        if (values.empty() ||
            !std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); }))
            continue;
        lines.push_back("value " + std::to_string(index) + " = " + numbers_text(values));
    }
    if (!hidden.empty()) lines.push_back("hidden" + hidden);
    if (!shown.empty()) lines.push_back("not hidden" + shown);
    return lines;
}

}  // namespace gaugeview
