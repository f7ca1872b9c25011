/*
 * Runs a scenario against every gauge that a panel configuration places. The `gauge N` lines are
 * taken out of the scenario text first, because the ordinary scenario parser does not know them.
 * Each later click or expect step then goes to the gauge chosen by the nearest `gauge` line above
 * it. The steps go through two passes that share one lazily made ExpectationChecker per running
 * gauge. The first pass rejects bad lines before the panel changes at all. The second drives the
 * Panel, routing key events to their gauge's checker and counting failed expectations without
 * stopping.
 */
#include "panel_scenario.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "expectation.h"
#include "gaugeview.h"
#include "host/render/printable.h"
#include "panel.h"
#include "steps.h"
#include "tools/common/cli.h"

namespace gaugeview {
namespace {

namespace fs = std::filesystem;
using standin::printable;

// 1 << 20 is 1048576 bytes; it is checked against the file's size before any byte is read.
constexpr std::uintmax_t MAX_FILE = 1 << 20;

// Uses the error_code overloads of std::filesystem, so a missing path gives this function's own
// message instead of a filesystem_error; `what` names the kind of file in each message.
std::string read_file(const std::string& path, const char* what) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) throw std::runtime_error(path + ": no such " + what);
    if (fs::file_size(path, error) > MAX_FILE) throw std::runtime_error(path + " is too large for a " + what);
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // The stream is false here when the file could not be opened, even though it exists as a
    // regular file.
    if (!file) throw std::runtime_error(path + ": cannot be read");
    return text.str();
}

// The scenario's `gauge N` lines, taken out of its text (each left as an empty line, so that the other
// lines keep their numbers): the gauge each line from then on is for, by line number.
std::map<int, int> take_gauge_lines(std::string& text, const std::string& path, int gauges) {
    // Keys are the line numbers of the `gauge` lines, counted from 1 as parse_scenario counts
    // them, so a step's line can be looked up against them.
    std::map<int, int> chosen;
    std::size_t start = 0;
    for (int number = 1; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        const auto first = line.find_first_not_of(" \t");
        // The word must be exactly "gauge", ended by the line's end, a space or a tab, so "gauges
        // 1" is not taken here and reaches parse_scenario as an unknown command.
        const std::string_view word_at = first == std::string_view::npos ? "" : line.substr(first);
        if (word_at.starts_with("gauge") &&
            (word_at.size() == 5 || word_at[5] == ' ' || word_at[5] == '\t')) {
            std::string_view rest = line.substr(first + 5);
            // Everything from '#' on is a comment; no quote handling is needed because a valid
            // gauge line holds only a number.
            if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
            const auto from = rest.find_first_not_of(" \t");
            const auto to = rest.find_last_not_of(" \t");
            const std::string word =
                from == std::string_view::npos ? "" : std::string(rest.substr(from, to - from + 1));
            int gauge = -1;
            std::istringstream read(word);
            // The eof test rejects trailing text inside the word: "gauge 1 2" leaves "1 2", which
            // reads 1 and then stops before the end, so it is an error; an empty word fails the
            // read itself.
            if (!(read >> gauge) || !read.eof() || gauge < 0)
                throw UsageError(path + ":" + std::to_string(number) +
                                 ": expected gauge N, the gauge's place " +
                                 "among the panel's gauges from 0");
            if (gauge >= gauges)
                throw UsageError(path + ":" + std::to_string(number) + ": the panel has no gauge " + word +
                                 " (it places " + std::to_string(gauges) + ")");
            chosen[number] = gauge;
            // Blanking with spaces keeps the text's length, so `start` and `end` and every later
            // offset stay valid, and parse_scenario trims the line away as blank.
            std::fill(text.begin() + static_cast<std::ptrdiff_t>(start),
                      text.begin() + static_cast<std::ptrdiff_t>(end), ' ');
        }
        // For a last line without '\n', end is text.size(), so start passes the end and the loop
        // stops.
        start = end + 1;
    }
    return chosen;
}

// Takes the text between the last two colons of "FILE:LINE: ", searching from the right so that
// colons inside FILE do not matter: "s.txt:12: " has its colons at 5 and 8, which gives "12".
int line_of(const Step& step) {
    // "FILE:LINE: "
    const auto end = step.where.rfind(':');
    const auto begin = step.where.rfind(':', end - 1);
    return std::stoi(step.where.substr(begin + 1, end - begin - 1));
}

}  // namespace

int run_panel_scenario(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    cli::CommandLine arguments(
        "gaugeview panel",
        "Runs a scenario against a whole panel: every gauge a panel configuration places "
        "runs, and `gauge N` lines choose the gauge the click and expect lines after "
        "them are for. The workbench's recorded sessions are such scenarios.");
    std::string config_path, gauges, scenario_path;
    arguments.app()
        .add_option("panel_configuration", config_path, "the panel.cfg whose gauges to run")
        ->type_name("PANEL_CONFIG")
        ->required()
        ->check(cli::existing_file("panel configuration"));
    arguments.when_missing(arguments.app()
                               .add_option("--gauges", gauges, "the folder of the .gau files")
                               ->type_name("DIR")
                               ->required()
                               ->check(cli::existing_folder("gauges folder")),
                           "no gauges folder given: add --gauges DIR");
    arguments.when_missing(arguments.app()
                               .add_option("--scenario", scenario_path, "the scenario to run")
                               ->type_name("FILE")
                               ->required()
                               ->check(cli::existing_file("scenario")),
                           "no scenario given: add --scenario FILE");
    // Drops the command's own word ("panel") before parsing; with empty args the whole, empty
    // vector is passed.
    const std::vector<std::string> rest(args.empty() ? args.begin() : args.begin() + 1, args.end());
    // A status means the arguments ended the run (help or a usage error), and that status is the
    // exit code.
    if (const auto status = arguments.parse_or_exit(rest, out, err)) return *status;

    Panel panel(parse_panel_config(read_file(config_path, "panel configuration")), gauges);
    for (const PanelLineError& error : panel.errors())
        err << "gaugeview: " << printable(config_path)
            << (error.line > 0 ? ":" + std::to_string(error.line) : "") << ": " << printable(error.text)
            << "\n";
    // Counts every placed gauge, stopped or not, since `gauge N` names a gauge by its place among
    // them all.
    const int count = static_cast<int>(panel.gauges().size());
    std::string text = read_file(scenario_path, "scenario");
    // The gauge lines must be taken out before parse_scenario sees the text, which would otherwise
    // reject "gauge" as an unknown command.
    const std::map<int, int> chosen = take_gauge_lines(text, scenario_path, count);
    const std::vector<Step> steps = parse_scenario(text, scenario_path);

    // Each gauge's expectations are held by a checker of its own, made when a line first needs it.
    std::map<int, std::unique_ptr<ExpectationChecker>> checkers;
    const auto gauge_of = [&](const Step& step) {
        const auto at = chosen.upper_bound(line_of(step));
        if (at == chosen.begin())
            throw UsageError(step.where +
                             "no gauge chosen yet: a gauge N line comes before the first click or " +
                             "expect line");
        return std::prev(at)->second;
    };
    // Returns null for a gauge that is not running now, even if a checker was made for it earlier;
    // a map entry is only created for a running gauge.
    const auto checker = [&](int gauge) -> ExpectationChecker* {
        const standin::Gauge* running = panel.running(gauge);
        if (running == nullptr) return nullptr;
        auto& made = checkers[gauge];
        if (!made) made = std::make_unique<ExpectationChecker>(panel.host(), *running);
        return made.get();
    };
    // Every line is checked before the panel runs a step.
    for (const Step& step : steps) {
        if (step.kind == Step::Kind::snapshot)
            throw UsageError(step.where +
                             "a panel scenario takes no snapshot; expect lines say what it shows");
        if (step.kind == Step::Kind::expect && step.expectation.kind == Expectation::Kind::sound)
            throw UsageError(step.where + "a panel scenario does not expect sounds");
        // gauge_of throws here too, so a click or expect line with no gauge chosen fails before
        // anything runs.
        if (step.kind == Step::Kind::click || step.kind == Step::Kind::expect) {
            const int gauge = gauge_of(step);
            ExpectationChecker* holds = checker(gauge);
            if (holds == nullptr)
                throw std::runtime_error(step.where + "gauge " + std::to_string(gauge) +
                                         " does not run: " + panel.gauges()[gauge].stopped);
            if (step.kind == Step::Kind::expect)
                if (std::string problem = holds->problem(step.expectation); !problem.empty())
                    throw std::runtime_error(step.where + problem);
        }
        // Only named variables are checked against the panel; set steps for tokens are not.
        if (step.kind == Step::Kind::set_var && !panel.named_vars().contains(step.name))
            throw std::runtime_error(step.where + "no gauge of the panel registered \"" + step.name + "\"");
    }

    // Each key event goes to the checker of the gauge that raised it; events from a gauge that is
    // not running are dropped.
    const auto take_keys = [&](const PanelReport& report) {
        for (const KeyEvent& key : report.keys)
            if (ExpectationChecker* holds = checker(key.gauge)) holds->saw_key_event({key.event, key.value});
    };
    // `checked` counts every expect line, including those whose gauge has stopped by then.
    std::size_t checked = 0, failed = 0;
    for (const Step& step : steps) {
        switch (step.kind) {
            case Step::Kind::set_token:
                panel.set_token(step.token, step.value);
                break;
            case Step::Kind::set_var:
                panel.set_named_var(step.name, step.number);
                break;
            case Step::Kind::light:
                panel.set_light(step.night ? standin::Light::night : standin::Light::day);
                break;
            case Step::Kind::click:
                take_keys(panel.click(gauge_of(step), step.x, step.y));
                break;
            case Step::Kind::update:
                // `update N` runs N panel cycles and takes the keys of each; `update 0` does
                // nothing.
                for (std::int64_t i = 0; i < step.count; ++i) take_keys(panel.update());
                break;
            case Step::Kind::expect: {
                ++checked;
                const int gauge = gauge_of(step);
                ExpectationChecker* holds = checker(gauge);
                // A gauge that passed the first pass can stop mid-run; that case counts as a
                // failed expectation here rather than ending the scenario.
                const std::string failure =
                    holds == nullptr ? "expected \"" + panel.gauges()[gauge].title +
                                           "\" to run, got it stopped: " + panel.gauges()[gauge].stopped
                                     : holds->check(step.expectation);
                if (!failure.empty()) {
                    ++failed;
                    err << printable(step.where + failure) << "\n";
                }
                break;
            }
            // Not reached, because the first pass throws on every snapshot step; the case keeps
            // the switch covering each Kind.
            case Step::Kind::snapshot:
                break;
        }
    }
    // Failures were printed as they happened; this line sums them up, e.g. "2 of 5 expectations
    // failed".
    if (failed != 0) {
        err << "gaugeview: " << printable(scenario_path) << ": " << failed << " of " << checked
            << (checked == 1 ? " expectation" : " expectations") << " failed\n";
        return EXIT_FAILED;
    }
    // `checked` is at least 1 here: parse_scenario rejects a scenario with neither snapshot nor
    // expect, and snapshots were rejected above.
    out << printable(scenario_path) << ": "
        << (checked == 1 ? "the expectation" : "all " + std::to_string(checked) + " expectations")
        << " held\n";
    return EXIT_OK;
}

}  // namespace gaugeview
