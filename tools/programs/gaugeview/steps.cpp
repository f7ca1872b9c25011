/*
 * Parses gaugeview's step syntax, using small parsers for each command's argument and
 * parse_scenario for whole scenario files. Numbers go through common::whole_number and
 * real_number, whose Number result tells malformed text apart from an out-of-range value, so each
 * message can say which one it was. Each parser throws a UsageError that states the form expected.
 * parse_scenario splits the text into lines, strips comments, dispatches on the first word and
 * prefixes any UsageError with "FILE:LINE: ". It also keeps rules across the whole file: snapshot
 * names must be distinct, and there must be at least one snapshot or expectation.
 */
#include "steps.h"

#include <cctype>
#include <limits>
#include <set>
#include <string>

#include "tools/common/text.h"

namespace gaugeview {
namespace {

using common::Number;
using common::real_number;
using common::trim;
using common::whole_number;

// For std::int32_t this gives "-2147483648 to 2147483647".
template <class Integer>
std::string range_of() {
    return std::to_string(std::numeric_limits<Integer>::min()) + " to " +
           std::to_string(std::numeric_limits<Integer>::max());
}

// Snapshot names become file names; a hundred characters leave room for the folder and ".png".
constexpr std::size_t MAX_SNAPSHOT_NAME = 100;

// Only letters, digits, '-', '_' and '.' pass, so no path separator can get in, and a leading '.'
// also rules out "." and "..". The unsigned char cast keeps std::isalnum defined for bytes above
// 127.
bool snapshot_name(std::string_view name) {
    if (name.empty() || name.front() == '.' || name.size() > MAX_SNAPSHOT_NAME) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
    return true;
}

// How each command is written, for messages about a line that gets it wrong.
const char* form_of(std::string_view command) {
    if (command == "set") return "set TOKEN=VALUE";
    if (command == "var") return "var NAME=INTEGER";
    if (command == "click") return "click X,Y";
    if (command == "update") return "update [N]";
    if (command == "light") return "light day or light night";
    if (command == "snapshot") return "snapshot NAME";
    if (command == "expect") return "expect value, angle, text, hidden, not hidden, keys or sound";
    return nullptr;
}

// Where the comment of a line starts: at the first '#' that is not inside a quoted text.
std::size_t comment_start(std::string_view line) {
    // Inside quotes, a backslash skips the next character, so in expect text "a\"#b" # note the
    // first '#' stays in the text and the comment starts at the second.
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (quoted && line[i] == '\\')
            ++i;
        else if (line[i] == '"')
            quoted = !quoted;
        else if (!quoted && line[i] == '#')
            return i;
    }
    return std::string_view::npos;
}

}  // namespace

Step parse_set(std::string_view text) {
    Step step{.kind = Step::Kind::set_token};
    const auto equals = text.find('=');
    const Number token = equals == std::string_view::npos ? Number::malformed
                                                          : whole_number(text.substr(0, equals), step.token);
    if (token == Number::out_of_range || (token == Number::ok && step.token <= 0))
        throw UsageError("set \"" + std::string(text) + "\": the token number must lie from 1 to " +
                         std::to_string(std::numeric_limits<std::int32_t>::max()));
    if (token != Number::ok || !real_number(text.substr(equals + 1), step.value))
        throw UsageError("malformed set \"" + std::string(text) +
                         "\": expected TOKEN=VALUE with a token number above 0, e.g. 350=0.1");
    return step;
}

// "=5" has an empty name and is malformed; an out-of-range value gets the 32-bit range message
// only when a name is there.
Step parse_var(std::string_view text) {
    Step step{.kind = Step::Kind::set_var};
    const auto equals = text.find('=');
    if (equals != std::string_view::npos) step.name = std::string(trim(text.substr(0, equals)));
    const Number value = equals == std::string_view::npos
                             ? Number::malformed
                             : whole_number(text.substr(equals + 1), step.number);
    if (!step.name.empty() && value == Number::out_of_range)
        throw UsageError("var \"" + std::string(text) + "\": a named variable holds a 32-bit integer, from " +
                         range_of<std::int32_t>());
    if (step.name.empty() || value != Number::ok)
        throw UsageError("malformed var \"" + std::string(text) + "\": expected NAME=INTEGER, e.g. oat_on=1");
    return step;
}

// The range message is only given when the other coordinate is at least well formed:
// "10,99999999999" gets it, while "99999999999,abc" is just malformed. y is read from everything
// after the first comma.
Step parse_click(std::string_view text, std::string_view what) {
    Step step{.kind = Step::Kind::click};
    const auto comma = text.find(',');
    const Number x =
        comma == std::string_view::npos ? Number::malformed : whole_number(text.substr(0, comma), step.x);
    const Number y =
        comma == std::string_view::npos ? Number::malformed : whole_number(text.substr(comma + 1), step.y);
    if ((x == Number::out_of_range && y != Number::malformed) ||
        (y == Number::out_of_range && x != Number::malformed))
        throw UsageError(std::string(what) + " \"" + std::string(text) + "\": a pixel lies from " +
                         range_of<std::int32_t>() + " at most, and on the gauge's background");
    if (x != Number::ok || y != Number::ok)
        throw UsageError("malformed " + std::string(what) + " \"" + std::string(text) +
                         "\": expected X,Y in pixels of the background, e.g. 10,20");
    return step;
}

// Negative numbers get the same message as malformed ones; 0 is allowed.
std::int64_t parse_count(std::string_view text, std::string_view what) {
    std::int64_t count = 0;
    const Number number = whole_number(text, count);
    if (number == Number::out_of_range || (number == Number::ok && count < 0) || number == Number::malformed)
        throw UsageError("malformed " + std::string(what) + " \"" + std::string(text) +
                         "\": expected a whole number from 0 to " +
                         std::to_string(std::numeric_limits<std::int64_t>::max()));
    return count;
}

std::vector<Step> parse_scenario(std::string_view text, const std::string& source) {
    std::vector<Step> steps;
    std::set<std::string> snapshots;
    bool expects = false;
    int line_number = 0;
    // Editors on Windows start UTF-8 files with a byte-order mark.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without '\n' is taken whole, which leaves the text empty and ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++line_number;
        // run_panel_scenario's line_of reads the line number back out of this "FILE:LINE: " form.
        const std::string where = source + ":" + std::to_string(line_number) + ": ";

        if (const auto hash = comment_start(line); hash != std::string_view::npos)
            line = line.substr(0, hash);
        line = trim(line);
        if (line.empty()) continue;
        const auto space = line.find_first_of(" \t");
        const std::string_view command = line.substr(0, space);
        const std::string_view argument = space == std::string_view::npos ? "" : trim(line.substr(space));
        // one_word requires a single token, so "set 1 = 2" fails it and falls through to the form
        // message for set.
        const bool one_word = !argument.empty() && argument.find_first_of(" \t") == std::string_view::npos;

        try {
            Step step{};
            if (command == "set" && one_word) {
                step = parse_set(argument);
            } else if (command == "var" && one_word) {
                step = parse_var(argument);
            } else if (command == "click" && one_word) {
                step = parse_click(argument);
            } else if (command == "update" && (argument.empty() || one_word)) {
                step = {.kind = Step::Kind::update,
                        .count = argument.empty() ? 1 : parse_count(argument, "update")};
            } else if (command == "light" && (argument == "day" || argument == "night")) {
                step = {.kind = Step::Kind::light, .night = argument == "night"};
            } else if (command == "snapshot" && one_word) {
                if (!snapshot_name(argument))
                    throw UsageError(
                        "snapshot name \"" + std::string(argument) +
                        "\" may hold only letters, digits, '-', '_' and '.', not start with '.', and "
                        "have at most " +
                        std::to_string(MAX_SNAPSHOT_NAME) + " characters");
                if (!snapshots.emplace(argument).second)
                    throw UsageError("snapshot \"" + std::string(argument) + "\" is taken already");
                step = {.kind = Step::Kind::snapshot, .name = std::string(argument)};
            } else if (command == "expect" && !argument.empty()) {
                step = {.kind = Step::Kind::expect, .expectation = parse_expect(argument)};
                expects = true;
            } else if (const char* form = form_of(command)) {
                throw UsageError("\"" + std::string(line) + "\": expected " + form);
            } else {
                throw UsageError("unknown command \"" + std::string(command) +
                                 "\" (expected set, var, click, update, light, snapshot or expect)");
            }
            step.where = where;
            steps.push_back(std::move(step));
        } catch (const UsageError& error) {
            throw UsageError(where + error.what());
        }
    }
    // A scenario made only of set, var, click, update or light lines is rejected.
    if (snapshots.empty() && !expects)
        throw UsageError(source +
                         ": the scenario takes no snapshot and expects nothing, so it would show nothing");
    return steps;
}

}  // namespace gaugeview
