// The command line every program shares (tools/common/cli.h), as users meet it through gaugeview and its
// worker, run in-process: a mistake is one line that names the program, says what is wrong and points to
// --help, with exit status 2; a slip of the fingers gets the nearest option; --help goes to standard output
// in one layout; and the values come in the order of the command line, which gaugeview's steps follow.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "gaugeview_run.h"
#include "support.h"
#include "tools/common/cli.h"
#include "tools/programs/gaugeview/gaugeview.h"
#include "tools/programs/gaugeview/worker.h"

namespace {

using Result = support::GaugeviewResult;
const auto gaugeview_run = support::run_gaugeview;

Result worker_run(const std::vector<std::string>& args) {
    std::istringstream in;
    std::ostringstream out, err;
    const int status = gaugeview::run_worker(args, in, out, err);
    return {status, out.str(), err.str()};
}

std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) text += " " + arg;
    return text;
}

TEST(CommandLine, AMistakeIsOneLineNamingTheProgramWithAHintAndStatusTwo) {
    const std::string gau = support::module_gau("airtemp");
    const std::string so = support::module_so("airtemp");
    const std::string art = support::artwork_dir("airtemp");
    const std::string config = std::string(GAUGE_SOURCE_DIR) + "/tests/panels/k80-panel.cfg";
    const std::string gauges = GAUGE_GAU_DIR;
    const std::string hint = " (see gaugeview --help)\n";
    const std::string worker_hint = " (see gaugeview worker --help)\n";
    struct Case {
        Result (*run)(const std::vector<std::string>&);
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        // An option no one declared, with the nearest known one where a slip explains it.
        {gaugeview_run, {gau, "--nite"}, "gaugeview: unknown option --nite (did you mean --night?)" + hint},
        {gaugeview_run,
         {gau, "--scenaro", "a"},
         "gaugeview: unknown option --scenaro (did you mean --scenario?)" + hint},
        {gaugeview_run,
         {gau, "--update=3"},
         "gaugeview: unknown option --update (did you mean --updates?)" + hint},
        {gaugeview_run, {"--frobnicate", gau}, "gaugeview: unknown option --frobnicate" + hint},
        // Said before whatever else is wrong, as the rest may only look wrong because of it.
        {gaugeview_run, {"--frobnicate", "--set", "bad"}, "gaugeview: unknown option --frobnicate" + hint},
        // An option at the end without its value.
        {gaugeview_run, {gau, "--set"}, "gaugeview: --set needs a value: TOKEN=VALUE" + hint},
        {gaugeview_run, {gau, "-o"}, "gaugeview: -o needs a value: FILE" + hint},
        {gaugeview_run, {gau, "--output"}, "gaugeview: --output needs a value: FILE" + hint},
        // Numbers out of range or no numbers, said with the range.
        {gaugeview_run,
         {gau, "--updates", "many"},
         "gaugeview: --updates takes a whole number from 0 to 9223372036854775807, not \"many\"" + hint},
        {gaugeview_run,
         {gau, "--updates", "99999999999999999999"},
         "gaugeview: --updates takes a whole number from 0 to 9223372036854775807, not "
         "\"99999999999999999999\"" +
             hint},
        {gaugeview_run,
         {gau, "--set", "0=1"},
         "gaugeview: set \"0=1\": the token number must lie from 1 to 2147483647" + hint},
        {gaugeview_run,
         {gau, "--click", "1,2", "--hover", "3"},
         "gaugeview: malformed hover \"3\": expected X,Y in pixels of the background, e.g. 10,20" + hint},
        // A picture is a PNG, whatever the name says.
        {gaugeview_run,
         {gau, "-o", "oat.jpg"},
         "gaugeview: -o oat.jpg: the picture is written as PNG, so its name must end in .png" + hint},
        {gaugeview_run,
         {gau, "--output", "oat"},
         "gaugeview: --output oat: the picture is written as PNG, so its name must end in .png" + hint},
        {gaugeview_run, {gau, "--root", "/nonexistent"}, "gaugeview: /nonexistent: no such folder" + hint},
        // Empty values, files and folders that must be there, arguments too many or too few.
        {gaugeview_run,
         {gau, "--output", ""},
         "gaugeview: --output needs a file name, and it was given an empty one" + hint},
        {gaugeview_run,
         {so, "--bitmaps", "/nonexistent/bitmaps"},
         "gaugeview: /nonexistent/bitmaps: no such folder of bitmaps" + hint},
        {gaugeview_run,
         {gau, "T", "extra"},
         "gaugeview: unexpected argument \"extra\": the arguments are MODULE.gau [TITLE]" + hint},
        {gaugeview_run, {}, "gaugeview: no module given" + hint},
        {gaugeview_run,
         {gau, "--bitmaps", art},
         "gaugeview: --bitmaps is for .so modules; a .gau carries its own bitmaps" + hint},
        // The worker's own command line, the same way.
        {worker_run,
         {"worker", config, "--gauge", gauges},
         "gaugeview worker: unknown option --gauge (did you mean --gauges?)" + worker_hint},
        {worker_run,
         {"worker", config, "--gauges"},
         "gaugeview worker: --gauges needs a value: DIR" + worker_hint},
        {worker_run,
         {"worker", config},
         "gaugeview worker: no gauges folder given: add --gauges DIR" + worker_hint},
        {worker_run,
         {"worker", "--gauges", gauges},
         "gaugeview worker: no panel configuration given" + worker_hint},
        {worker_run,
         {"worker", "/nonexistent/panel.cfg", "--gauges", gauges},
         "gaugeview worker: /nonexistent/panel.cfg: no such panel configuration" + worker_hint},
        {worker_run,
         {"worker", config, "--gauges", config},
         "gaugeview worker: " + config + ": no such gauges folder" + worker_hint},
    };
    for (const Case& c : cases) {
        const Result result = c.run(c.args);
        EXPECT_EQ(result.status, cli::EXIT_USAGE) << joined(c.args);
        EXPECT_EQ(result.err, c.err) << joined(c.args);
        EXPECT_EQ(result.out, "") << joined(c.args);
    }
}

// Every option and argument listed once, each description in one column, whatever else the line holds.
TEST(CommandLine, HelpGoesToStandardOutputInOneLayout) {
    const std::string gau = support::module_gau("airtemp");
    struct Case {
        Result (*run)(const std::vector<std::string>&);
        std::vector<std::string> args;
        std::string usage;
        std::vector<std::string> listed;
    };
    const std::vector<std::string> gaugeview_listed = {
        "MODULE.gau",      "TITLE",         "--set TOKEN=VALUE", "--var NAME=INTEGER", "--click X,Y",
        "--updates N",     "--night",       "--areas",           "--hover X,Y",        "-o, --output FILE",
        "--scenario FILE", "--bitmaps DIR", "--root DIR",        "-h, --help"};
    const Case cases[] = {
        {gaugeview_run, {"--help"}, "usage: gaugeview MODULE.gau ", gaugeview_listed},
        {gaugeview_run, {"-h"}, "usage: gaugeview MODULE.gau ", gaugeview_listed},
        // --help wins over a mistake anywhere on the line.
        {gaugeview_run,
         {gau, "--updates", "many", "--help"},
         "usage: gaugeview MODULE.gau ",
         gaugeview_listed},
        {worker_run,
         {"worker", "--help"},
         "usage: gaugeview worker PANEL_CONFIG --gauges DIR [options]\n",
         {"PANEL_CONFIG", "--gauges DIR", "--palette", "-h, --help"}},
    };
    for (const Case& c : cases) {
        const Result result = c.run(c.args);
        EXPECT_EQ(result.status, 0) << joined(c.args);
        EXPECT_EQ(result.err, "") << joined(c.args);
        EXPECT_TRUE(result.out.starts_with(c.usage)) << joined(c.args) << "\n" << result.out;
        // An entry: two spaces, the names, at least two spaces, the description.
        const std::regex entry(R"(^  (\S.*?\S)  +\S)");
        std::set<std::size_t> columns;
        std::vector<std::string> found;
        std::istringstream lines(result.out);
        for (std::string line; std::getline(lines, line);) {
            std::smatch match;
            if (!std::regex_search(line, match, entry)) continue;
            found.push_back(match[1]);
            columns.insert(static_cast<std::size_t>(match.length(0)) - 1);
        }
        EXPECT_EQ(found, c.listed) << joined(c.args) << "\n" << result.out;
        EXPECT_EQ(columns.size(), 1u) << joined(c.args) << ": descriptions in several columns\n"
                                      << result.out;
    }
}

// The steps are carried out in the order given, whatever option gave them: each click and each --updates
// reports itself as it runs, with the key events the gauge sent and the sounds it played, and of two bad
// steps the first is the one refused. Without --updates, one update follows the other steps.
TEST(CommandLine, GaugeviewCarriesOutTheStepsInTheOrderGiven) {
    const std::string dme = support::module_so("dmepanel");
    const std::string art = support::artwork_dir("dmepanel");
    const std::string png = ::testing::TempDir() + "command-line-order.png";
    const std::string knob = "click 150,160: the click sound played\n";
    const std::string outside = "note: the click at 5,5 hit no mouse area of the gauge\n";
    const std::string wrote_dme = "wrote " + png + " (212 x 207)\n";
    const std::string wrote_switch = "wrote " + png + " (31 x 31)\n";
    const std::string no_var =
        "gaugeview: the gauge registers no named variable \"night_on\" (it has none)\n";
    const std::string off_gauge =
        "gaugeview: the click at 500,5 is outside the gauge, which is 212 x 207 pixels (x from 0 to 211, y "
        "from 0 "
        "to 206)\n";
    // The audio switch, off as loaded, sends 65834 at every update; switched on (with "dme1" off) nothing.
    auto off = [](const std::string& updates, int count) {
        return updates + ": key events 65834 (value 0) x " + std::to_string(count) + "\n";
    };
    struct Case {
        std::string gauge;
        std::vector<std::string> steps;
        int status;
        std::string out, err;
    };
    const Case cases[] = {
        {"dme1",
         {"--click", "5,5", "--set", "773=1", "--click", "150,160"},
         0,
         outside + knob + wrote_dme,
         ""},
        {"dme1",
         {"--click", "150,160", "--set", "773=1", "--click", "5,5"},
         0,
         knob + outside + wrote_dme,
         ""},
        {"dme1",
         {"--var", "night_on=1", "--set", "773=1", "--click", "500,5"},
         gaugeview::EXIT_FAILED,
         "",
         no_var},
        {"dme1",
         {"--click", "500,5", "--set", "773=1", "--var", "night_on=1"},
         gaugeview::EXIT_FAILED,
         "",
         off_gauge},
        {"dme1vol", {}, 0, off("update 1", 1) + wrote_switch, ""},
        {"dme1vol",
         {"--updates", "300", "--updates", "1"},
         0,
         off("updates 1 to 300", 300) + off("update 301", 1) + wrote_switch,
         ""},
        {"dme1vol",
         {"--updates", "2", "--click", "24,15", "--updates", "3", "--click", "8,15", "--updates", "0",
          "--updates", "1"},
         0,
         off("updates 1 to 2", 2) + "click 24,15: the click sound played\n" +
             "click 8,15: the click sound played\n" + off("update 6", 1) + wrote_switch,
         ""},
        {"dme1vol", {"--updates", "0"}, 0, wrote_switch, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {
            dme, c.gauge, "--bitmaps", art, "--root", support::simulator_folder(), "-o", png};
        args.insert(args.end(), c.steps.begin(), c.steps.end());
        const Result result = gaugeview_run(args);
        EXPECT_EQ(result.status, c.status) << joined(args);
        EXPECT_EQ(result.out, c.out) << joined(args);
        EXPECT_EQ(result.err, c.err) << joined(args);
    }
}

// What a program learns from the parse: the values of options and arguments in the order of the command
// line (gauge_benchmark applies each --bitmaps to the modules after it), the last value of an option given
// twice, and how the user spelled an option.
TEST(CommandLine, ValuesComeInTheOrderOfTheCommandLine) {
    cli::CommandLine command("tool");
    std::vector<std::string> files;
    long long count = 0;
    const CLI::Option* folders =
        command.app().add_option("--folder", "a folder")->type_name("DIR")->take_all();
    const CLI::Option* counted = command.app().add_option("-n,--count", count, "a count")->type_name("N");
    const CLI::Option* named = command.app().add_option("files", files, "the files")->type_name("FILE");
    std::ostringstream help;
    ASSERT_TRUE(command.parse(
        {"a.gau", "--folder", "x", "b.so", "-n", "1", "--folder=y", "c.so", "--count", "2"}, help));
    std::vector<std::pair<const CLI::Option*, std::string>> given;
    for (const auto& [option, value] : command.in_order()) given.emplace_back(option, value);
    const std::vector<std::pair<const CLI::Option*, std::string>> expected = {
        {named, "a.gau"}, {folders, "x"},  {named, "b.so"}, {counted, "1"},
        {folders, "y"},   {named, "c.so"}, {counted, "2"},
    };
    EXPECT_EQ(given, expected);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(command.spelled(*counted), "--count");
    EXPECT_EQ(help.str(), "");
}

}  // namespace
