/*
 * Turns bench states into the line-based text of a states file and back, and moves that text
 * between memory and disk. read_states walks the text one line at a time and keeps at most one
 * state open between its "state" and "end" lines. A bad line is reported with its number and
 * skipped; a state without an end line is dropped whole. write_states writes the same line kinds
 * that read_states reads. load_states adds a size check around reading, and store_states replaces
 * the file through a temporary beside it.
 */
#include "bench_states.h"

#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>
#include <system_error>

#include "tools/common/worker_protocol.h"

namespace workbench {
namespace {

namespace protocol = worker_protocol;
namespace fs = std::filesystem;

constexpr std::size_t MAX_NAME = 60;
// A states file is a few pages; anything far larger is not read.
constexpr std::uintmax_t MAX_FILE = 4 << 20;

// isspace also takes tabs and carriage returns, so a file saved with CRLF line ends reads like one
// with LF.
std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// The first word of a line and the rest after it.
std::pair<std::string_view, std::string_view> split(std::string_view line) {
    // Only the first space splits the line, and the rest is trimmed: "state  climb out" gives the
    // word "state" and the name "climb out".
    const auto space = line.find(' ');
    // A one-word line such as "end" gets an empty rest, which the "end" check in read_states
    // relies on.
    if (space == std::string_view::npos) return {line, {}};
    return {line.substr(0, space), trim(line.substr(space + 1))};
}

}  // namespace

std::string state_name_problem(std::string_view name) {
    if (name.empty()) return "a state needs a name";
    if (name.size() > MAX_NAME)
        return "a state's name has at most " + std::to_string(MAX_NAME) + " characters";
    // Control characters include the line end, which would break the state's block when written.
    for (char c : name)
        if (std::iscntrl(static_cast<unsigned char>(c))) return "a state's name stands on one line";
    // read_states trims every line, so a name with outer spaces would not read back the same.
    if (trim(name) != name) return "a state's name does not start or end with a space";
    return {};
}

// States come out in the given order; within a state, tokens, vars and profiles come out sorted by
// key, since they are std::map.
std::string write_states(const std::vector<BenchState>& states) {
    std::string text =
        "# States of the panel workbench, saved by name: the tick, the host variables, the named variables,\n"
        "# the light and the courses values follow. One block a state, from \"state NAME\" to \"end\".\n";
    for (const BenchState& state : states) {
        text += "\nstate " + state.name + "\n";
        text += "tick " + std::to_string(state.tick) + "\n";
        text += std::string("light ") + (state.night ? "night" : "day") + "\n";
        for (const auto& [token, value] : state.tokens)
            text += "token " + std::to_string(token) + " " + protocol::number_text(value) + "\n";
        for (const auto& [name, value] : state.vars)
            text += "var " + name + " " + std::to_string(value) + "\n";
        // The seconds go last, after " at ", because read_states splits a profile line at its last
        // " at ".
        for (const auto& [token, course] : state.profiles)
            text += "profile " + std::to_string(token) + " " + course.first.text() + " at " +
                    protocol::number_text(course.second) + "\n";
        text += "end\n";
    }
    return text;
}

// A line in quotes for a message, cut to its start.
std::string quoted_start(std::string_view line) {
    // Only the first 40 bytes are kept, so a long line does not swell the message.
    std::string text = "\"";
    text.append(line.substr(0, 40));
    text += '"';
    return text;
}

std::vector<BenchState> read_states(std::string_view text, std::vector<std::string>& problems) {
    std::vector<BenchState> states;
    std::optional<BenchState> open;
    // Blank and comment lines are counted too, so a problem names the line an editor shows.
    int number = 0;
    const auto problem = [&](const std::string& what) {
        problems.push_back("line " + std::to_string(number) + ": " + what);
    };
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        // The last line may lack a line end; then all remaining text is taken.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        if (line.empty() || line.front() == '#') continue;
        const auto [word, rest] = split(line);
        if (word == "state") {
            // A new state line ends the one still open: that unfinished state is dropped, not
            // kept.
            if (open) problem("the state \"" + open->name + "\" has no end line; it is left out");
            open.reset();
            // A bad name leaves no state open, so each later line of that block is reported as
            // standing outside a state.
            if (std::string wrong = state_name_problem(rest); !wrong.empty()) {
                problem(wrong + "; the state is left out");
                continue;
            }
            open = BenchState{.name = std::string(rest)};
            continue;
        }
        if (!open) {
            problem(quoted_start(line) + " stands outside a state");
            continue;
        }
        // Split again for the lines with two fields (token, var, profile); the other kinds ignore
        // it.
        const auto [first, second] = split(rest);
        // "end" takes nothing after it; "end now" falls through and is reported as unreadable.
        if (word == "end" && rest.empty()) {
            states.push_back(std::move(*open));
            open.reset();
        } else if (word == "tick" && protocol::number<std::int64_t>(rest) &&
                   *protocol::number<std::int64_t>(rest) >= 0 &&
                   *protocol::number<std::int64_t>(rest) <= protocol::MAX_TICK) {
            // The tick must be a whole number from 0 to MAX_TICK; any other value makes the line
            // unreadable and is not clamped.
            open->tick = *protocol::number<std::int64_t>(rest);
        } else if (word == "light" && (rest == "day" || rest == "night")) {
            open->night = rest == "night";
        } else if (word == "token" && protocol::number<std::int32_t>(first).value_or(0) > 0 &&
                   protocol::number<double>(second) && std::isfinite(*protocol::number<double>(second))) {
            // Token numbers must be positive, and a repeated token line overwrites the earlier
            // value.
            open->tokens[*protocol::number<std::int32_t>(first)] = *protocol::number<double>(second);
        } else if (word == "var" && !first.empty() && protocol::number<std::int32_t>(second)) {
            // The var name is the first word, so it holds no space; the value must fit 32 bits.
            open->vars[std::string(first)] = *protocol::number<std::int32_t>(second);
        } else if (word == "profile" && protocol::number<std::int32_t>(first).value_or(0) > 0) {
            // The last " at " divides course from seconds: "sine 0 2000 20 at 4.5" gives the
            // course "sine 0 2000 20" and 4.5 seconds.
            const auto at = second.rfind(" at ");
            Profile course;
            const auto seconds = at == std::string_view::npos
                                     ? std::nullopt
                                     : protocol::number<double>(trim(second.substr(at + 4)));
            // A bad profile line is reported, but the state stays open and keeps its other lines.
            if (!seconds || !std::isfinite(*seconds)) {
                problem("a profile line ends in \"at SECONDS\"");
            } else if (std::string wrong = parse_profile(second.substr(0, at), course); !wrong.empty()) {
                problem(wrong);
            } else {
                open->profiles[*protocol::number<std::int32_t>(first)] = {std::move(course), *seconds};
            }
        } else {
            problem(quoted_start(line) + " cannot be read");
        }
    }
    if (open) {
        // The missing end is reported one line past the last, where the end line would stand.
        ++number;
        problem("the state \"" + open->name + "\" has no end line; it is left out");
    }
    return states;
}

// "panel.json" becomes "panel.states"; a name with no extension gets ".states" added.
fs::path states_file_for(const fs::path& config) {
    fs::path file = config;
    file.replace_extension(".states");
    return file;
}

std::vector<BenchState> load_states(const fs::path& file, std::vector<std::string>& problems) {
    std::error_code error;
    // A missing file, or one whose existence cannot be checked, gives no states and no problem.
    if (!fs::exists(file, error)) return {};
    // Directories and files over MAX_FILE are refused before reading; a failed file_size returns
    // the largest uintmax_t, which is refused as well.
    if (!fs::is_regular_file(file, error) || fs::file_size(file, error) > MAX_FILE) {
        problems.push_back(file.string() + " is no states file the workbench reads");
        return {};
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<std::string> found;
    std::vector<BenchState> states = read_states(text.str(), found);
    for (const std::string& problem : found) problems.push_back(file.filename().string() + ", " + problem);
    return states;
}

std::string store_states(const fs::path& file, const std::vector<BenchState>& states) {
    // The temporary sits in the same directory, so the rename below replaces the old file in one
    // step.
    fs::path temporary = file;
    temporary += ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << write_states(states);
        // Flushing before the check makes a write failure show in the stream state while the file
        // is still open.
        out.flush();
        if (!out) return "cannot write " + temporary.string();
    }
    std::error_code error;
    fs::rename(temporary, file, error);
    // On failure the .new file is removed and the old states file stays as it was.
    if (error) {
        fs::remove(temporary, error);
        return "cannot replace " + file.string() + ": " + error.message();
    }
    return {};
}

}  // namespace workbench
