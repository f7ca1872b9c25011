// gauge_fuzz: drives the gauges through seeded random event sequences and gaugeview through damaged .gau
// files, and reports every broken rule with a way to replay it. The first word picks the command (events,
// replay, files); each reads the rest of the command line on its own.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "declared_modules.h"
#include "mutation.h"
#include "sequences.h"
#include "tools/common/cli.h"
#include "tools/common/text.h"

namespace {

using namespace fuzz;

// "1 sequence", "2 sequences": a count with its noun.
std::string counted(std::size_t count, const char* one, const char* many) {
    // counted(1, "event", "events") gives "1 event"; counted(0, ...) gives "0 events".
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The largest count an option takes: what a std::size_t holds, as far as the command line reads numbers.
constexpr long long MOST = static_cast<long long>(std::min<unsigned long long>(
    std::numeric_limits<std::size_t>::max(), std::numeric_limits<long long>::max()));
// The longest --timeout a sequence or a copy may be given: a day.
constexpr long long LONGEST_TIMEOUT = 86400;

// A seed: any whole number of 64 bits.
CLI::Validator any_seed() {
    // Under CLI11's rule, an empty string accepts the value and any other string is the error
    // shown. The parsed seed is thrown away; the option converts the text itself later.
    return CLI::Validator(
        [](std::string& value) -> std::string {
            std::uint64_t seed = 0;
            if (common::whole_number(value, seed) != common::Number::ok)
                return "takes a whole number from 0 to " +
                       std::to_string(std::numeric_limits<std::uint64_t>::max()) + ", not \"" + value + "\"";
            return "";
        },
        "", "seed");
}

std::string with_default(const std::string& text, const std::string& value) {
    // with_default("how many sequences", "5") gives "how many sequences (default 5)".
    return text + " (default " + value + ")";
}

// Paths come from the build-time folders: a module named m gives m.so, an artwork folder m and
// m.gau in their folders.
std::vector<ModuleSource> declared_sources() {
    std::vector<ModuleSource> sources;
    for (const auto& module : gauges::declared_modules())
        sources.push_back({.name = module.name,
                           .so_path = std::string(GAUGE_MODULE_DIR) + "/" + module.name + ".so",
                           .bitmap_dir = std::string(GAUGE_ARTWORK_DIR) + "/" + module.name,
                           .gau_path = std::string(GAUGE_GAU_DIR) + "/" + module.name + ".gau"});
    return sources;
}

// Every option of the commands, with those it belongs to: a command takes the others only to say where they
// belong.
struct CommandOption {
    const char* name;
    bool takes_value;
    // Used word for word in the mistake, as in "--files is an option of files".
    const char* commands;
};
constexpr CommandOption COMMAND_OPTIONS[] = {
    {"--seed", true, "events and files"},
    {"--jobs", true, "events and files"},
    {"--timeout", true, "events and files"},
    {"--report-dir", true, "events and files"},
    {"--sequences", true, "events"},
    {"--length", true, "events"},
    {"--binary", true, "events"},
    {"--no-shrink", false, "events"},
    {"--coverage", false, "events"},
    {"--only", true, "events and replay"},
    {"--module", true, "events and replay"},
    {"--bitmaps", true, "events and replay"},
    {"--files", true, "files"},
    {"--anywhere", false, "files"},
    {"--keep", true, "files"},
    {"--gau", true, "files"},
};

// Takes the options of the other commands that `command` does not declare itself, unseen in its help;
// checked after the parse, one of them given is a mistake that names the commands it belongs to.
std::function<void()> refuse_others(cli::CommandLine& command) {
    std::vector<std::pair<const CLI::Option*, const CommandOption*>> others;
    for (const CommandOption& option : COMMAND_OPTIONS) {
        // The command's own options are skipped, so this must run after the command has declared
        // all of them. Otherwise a hidden copy would take the name first.
        if (command.app().get_option_no_throw(option.name) != nullptr) continue;
        CLI::Option* taken =
            option.takes_value ? command.app().add_option(option.name) : command.app().add_flag(option.name);
        // An empty group hides the option from help, while the parse still accepts it so the check
        // can name where it belongs.
        others.emplace_back(taken->group(""), &option);
    }
    // command is captured by reference, so the returned function must not outlive it; both are
    // locals of the same command function.
    return [&command, others] {
        // program() is, for example, "gauge_fuzz events", and the text after its first space names
        // the command: "--files is an option of files, not of events".
        for (const auto& [taken, option] : others)
            if (taken->count() > 0)
                throw cli::UsageError(std::string(option->name) + " is an option of " + option->commands +
                                      ", not of " +
                                      command.program().substr(command.program().find(' ') + 1));
    };
}

// Reads a command's line, then `check` what it gave beyond the options' own checks: nothing when the
// command goes on, or the status to end with, 0 after --help and EXIT_USAGE after a mistake, said in one
// line.
std::optional<int> read(cli::CommandLine& command, const std::vector<std::string>& args,
                        const std::function<void()>& check) {
    try {
        // parse returns false after printing help, which ends the command with status 0.
        if (!command.parse(args, std::cout)) return 0;
        // Runs only after a successful parse; a UsageError thrown here is reported in the same
        // one-line form as a parse mistake.
        check();
    } catch (const cli::UsageError& error) {
        std::cerr << command.error_line(error.what()) << "\n";
        return cli::EXIT_USAGE;
    }
    return std::nullopt;
}

// The options that choose the gauges events and replay drive: --only, and --module with its --bitmaps.
class GaugeChoice {
  public:
    explicit GaugeChoice(CLI::App& app) {
        const std::string group = "gauges driven";
        only_ =
            app.add_option("--only", "drive the gauge of this title only; given again, each of the titles")
                ->type_name("TITLE")
                ->take_all()
                ->group(group);
        module_ = app.add_option("--module",
                                 "drive this .so module (of the test build or one's own) instead of the "
                                 "build's modules; may be given again")
                      ->type_name("FILE.so")
                      ->take_all()
                      ->check(cli::existing_file("module"))
                      ->group(group);
        bitmaps_ = app.add_option("--bitmaps",
                                  "the folder of the bitmaps of the --module before it (default: the build's "
                                  "bitmaps of a module of that name)")
                       ->type_name("DIR")
                       ->take_all()
                       ->check(cli::existing_folder("folder of bitmaps"))
                       ->group(group);
    }

    // The gauges the command line chose, in its order; every module of the build when it gave no --module.
    // Throws cli::UsageError for a --bitmaps before any --module.
    void read(const cli::CommandLine& command, SequenceSetup& setup) const {
        // Options come in command-line order, so each --bitmaps attaches to the latest --module.
        // For example, "--module a.so --bitmaps A --module b.so" gives a the folder A and b the
        // build's artwork folder named b.
        for (const auto& [option, value] : command.in_order()) {
            if (option == only_) setup.only_gauges.push_back(value);
            if (option == module_) {
                const std::filesystem::path path = value;
                setup.modules.push_back(
                    {.name = path.stem().string(),
                     .so_path = path.string(),
                     .bitmap_dir = std::string(GAUGE_ARTWORK_DIR) + "/" + path.stem().string()});
            }
            if (option == bitmaps_) {
                if (setup.modules.empty())
                    throw cli::UsageError("--bitmaps follows the --module it belongs to");
                setup.modules.back().bitmap_dir = value;
            }
        }
        // --only filters gauges but leaves modules alone; with no --module, every declared module
        // is driven.
        if (setup.modules.empty()) setup.modules = declared_sources();
    }

  private:
    // Kept only to compare against the entries of in_order; the App owns the options.
    const CLI::Option *only_, *module_, *bitmaps_;
};

// --seed, --jobs, --timeout and --report-dir, which events and files share; `what` is what a seed makes
// ("sequence"), `whats` more than one of them.
struct RunChoice {
    std::uint64_t seed = 1;
    std::size_t jobs = 1;
    // No initializer here: the constructor sets it from each command's own default, which the help
    // text also shows.
    int timeout_seconds;
    std::string report_dir = ".";

    RunChoice(CLI::App& app, const std::string& what, const std::string& whats, int timeout,
              const std::string& report)
        : timeout_seconds(timeout) {
        // The options write straight into these members, so a RunChoice must stay alive through
        // the parse.
        app.add_option(
               "--seed", seed,
               with_default("the seed of the first " + what + "; the next ones take the seeds after it",
                            std::to_string(seed)))
            ->type_name("N")
            ->check(any_seed());
        app.add_option(
               "--jobs", jobs,
               with_default(whats + " run side by side, each in a child process", std::to_string(jobs)))
            ->type_name("N")
            ->check(cli::whole_number(1, MOST));
        app.add_option(
               "--timeout", timeout_seconds,
               with_default("a " + what + " that runs longer counts as a hang", std::to_string(timeout)))
            ->type_name("SECONDS")
            ->check(cli::whole_number(1, LONGEST_TIMEOUT));
        app.add_option("--report-dir", report_dir, with_default(report, report_dir))
            ->type_name("DIR")
            ->check(cli::not_empty("a folder"));
    }

    // Copies jobs and timeout only; jobs_per_child keeps its default.
    void apply(IsolationOptions& isolation) const {
        isolation.processes = jobs;
        isolation.timeout_seconds = timeout_seconds;
    }
};

int events_command(const std::vector<std::string>& args) {
    cli::CommandLine command(
        "gauge_fuzz events",
        "Drives every gauge of the build (or of the --module files) through sequences of seeded random "
        "events, "
        "seeds N, N+1, ..., each in the .so build, the .gau build or, with both, the one and the other by "
        "turns, and checks the rules after every event. A broken rule is shrunk to a short sequence, written "
        "to the report folder and printed with the command that replays it.");
    CLI::App& app = command.app();
    SequenceSetup setup;
    RunOptions options;
    // A sequence of events takes longer than a damaged file.
    RunChoice run(app, "sequence", "sequences", 120, "where the sequence of a broken rule is written");
    app.add_option("--sequences", options.sequences,
                   with_default("how many sequences", std::to_string(options.sequences)))
        ->type_name("N")
        ->check(cli::whole_number(0, MOST));
    app.add_option("--length", setup.length,
                   with_default("events a sequence makes", std::to_string(setup.length)))
        ->type_name("N")
        ->check(cli::whole_number(0, MOST));
    std::string binaries = "both";
    app.add_option(
           "--binary", binaries,
           with_default("the build of the modules the sequences drive; both takes them by turns", binaries))
        ->type_name("so|gau|both")
        ->check(cli::one_of({"so", "gau", "both"}));
    app.add_flag_callback(
        "--no-shrink", [&] { options.shrink = false; },
        "report a broken rule with its whole sequence, not shortened");
    bool show_coverage = false;
    app.add_flag("--coverage", show_coverage, "print how often the rules met each situation");
    const GaugeChoice gauges(app);
    // Called after every option of events is declared, for the reason given at refuse_others.
    const auto others = refuse_others(command);
    if (const auto status = read(command, args, [&] {
            // Foreign options are checked first, so one given by mistake is reported before any
            // --bitmaps ordering error.
            others();
            gauges.read(command, setup);
        }))
        return *status;
    options.seed = run.seed;
    run.apply(options.isolation);
    options.report_dir = run.report_dir;
    // one_of has already limited the text to these three words.
    options.binaries = binaries == "so"    ? Binaries::shared_object
                       : binaries == "gau" ? Binaries::gau
                                           : Binaries::both;

    const RunSummary summary = run_sequences(setup, options, std::cout);
    if (show_coverage)
        for (const auto& [situation, count] : summary.coverage)
            std::cout << "  " << count << "\t" << situation << "\n";
    std::size_t driven = 0;
    {
        // The reachable gauges are counted on a .so-build panel whatever --binary chose; the block
        // ends the panel before the summary prints.
        Panel panel(
            {.binary = Binary::shared_object, .modules = setup.modules, .only_gauges = setup.only_gauges});
        for (const DrivenGauge& gauge : panel.gauges()) driven += gauge.reachable ? 1 : 0;
    }
    const char* builds = options.binaries == Binaries::both  ? "so and gau"
                         : options.binaries == Binaries::gau ? "gau"
                                                             : "so";
    std::cout << "events: drove " << counted(summary.events, "event", "events") << " in "
              << counted(summary.sequences, "sequence", "sequences") << " from seed " << options.seed
              << " over " << counted(driven, "gauge", "gauges") << " (" << builds << "), "
              << counted(summary.failures.size(), "violation", "violations") << "\n";
    // Exits with 1 when any sequence broke a rule, otherwise 0.
    return summary.failures.empty() ? 0 : 1;
}

int replay_command(const std::vector<std::string>& args) {
    cli::CommandLine command(
        "gauge_fuzz replay",
        "Carries out the events of a file again, in this process, and stops at the first broken rule: a file "
        "that gauge_fuzz events wrote, or one written by hand, one event a line. Exits with status 1 when a "
        "rule breaks.");
    CLI::App& app = command.app();
    SequenceSetup setup;
    std::string path;
    command.when_missing(app.add_option("events_file", path, "the events to carry out")
                             ->type_name("FILE")
                             ->required()
                             ->check(cli::existing_file("file of events")),
                         "no file of events given");
    const GaugeChoice gauges(app);
    const auto others = refuse_others(command);
    if (const auto status = read(command, args, [&] {
            others();
            gauges.read(command, setup);
        }))
        return *status;

    std::ifstream in(path);
    // The runtime_error is caught in main, which exits with status 2.
    if (!in) throw std::runtime_error("cannot read " + path);
    const Sequence sequence =
        parse_sequence(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    // Runs in this process without isolation, so a crash in a gauge ends gauge_fuzz itself.
    const SequenceResult result = replay(setup, sequence);
    std::cout << "replay: " << result.applied << " of " << sequence.events.size() << " events carried out ("
              << binary_text(sequence.binary) << ")\n";
    if (result.rule.empty()) {
        std::cout << "replay: no rule broken\n";
        return 0;
    }
    // failing_event counts from zero and is printed from one: index 4 prints "after event 5".
    std::cout << "violation after event " << result.failing_event + 1 << " ("
              << to_text(sequence.events[result.failing_event]) << "): " << result.detail << "\n";
    return 1;
}

int files_command(const std::vector<std::string>& args) {
    cli::CommandLine command(
        "gauge_fuzz files",
        "Runs gaugeview on damaged copies of the shipped .gau files (or of the --gau files), each in a child "
        "process: it must refuse a copy with one line of reason, or list and draw its gauges with nothing on "
        "its error output. Each copy is made from its own seed alone (--seed S --files 1 makes copy S "
        "again). "
        "A copy whose damaged code never ends or stops the emulator is counted apart, not as a violation.");
    CLI::App& app = command.app();
    FileRunOptions options;
    // A damaged file is listed and drawn in well under a second.
    RunChoice run(app, "copy", "copies", 20, "where a copy that broke a rule is kept");
    app.add_option("--files", options.files,
                   with_default("how many damaged copies", std::to_string(options.files)))
        ->type_name("N")
        ->check(cli::whole_number(0, MOST));
    app.add_flag("--anywhere", options.mutation.anywhere,
                 "let the damage reach the modules' code and records too, not only the headers, tables and "
                 "resources");
    app.add_option("--keep", options.keep_dir, "write every damaged copy to DIR")
        ->type_name("DIR")
        ->check(cli::not_empty("a folder"));
    std::vector<std::string> gau_files;
    app.add_option("--gau", gau_files,
                   "damage this .gau file instead of the shipped ones; may be given again")
        ->type_name("FILE.gau")
        ->take_all()
        ->check(cli::existing_file("module"));
    // files has no gauge options, so the foreign-option check is the only check after the parse.
    if (const auto status = read(command, args, refuse_others(command))) return *status;
    options.seed = run.seed;
    run.apply(options.isolation);
    options.report_dir = run.report_dir;
    // With no --gau, the shipped .gau of every declared module is damaged.
    if (gau_files.empty())
        for (const ModuleSource& source : declared_sources()) gau_files.push_back(source.gau_path);

    const FileRunSummary summary = run_files(gau_files, options, std::cout);
    std::cout << "files: tried " << counted(summary.files, "damaged file", "damaged files") << " from seed "
              << options.seed << ": " << summary.refused << " refused with a reason, " << summary.loaded
              << " loaded and drawn, " << counted(summary.violations, "violation", "violations")
              << "; damaged code " << summary.hung_in_code << " times never ended and "
              << summary.emulator_stops << " times stopped the emulator (not violations)\n";
    // Only violations set status 1; hangs in damaged code and emulator stops are counted but leave
    // the status at 0.
    return summary.violations == 0 ? 0 : 1;
}

// gauge_fuzz without a command, or with one it does not know: its help, or the mistake.
int overview(const std::vector<std::string>& args) {
    cli::CommandLine command("gauge_fuzz",
                             "Drives the gauges through seeded random event sequences and gaugeview through "
                             "damaged .gau files, and reports every broken rule with a way to replay it.");
    command.usage({
        {"events [options]", "seeded random events against every gauge"},
        {"replay FILE [options]", "the events of a file again, as events wrote them"},
        {"files [options]", "damaged copies of the shipped .gau files through gaugeview"},
    });
    command.footer(
        "gauge_fuzz events --help, gauge_fuzz replay --help and gauge_fuzz files --help list the options of "
        "each command.");
    std::string word;
    command.when_missing(command.app()
                             .add_option("command", word, "events, replay or files")
                             ->type_name("COMMAND")
                             ->required()
                             ->check(cli::one_of({"events", "replay", "files"})),
                         "no command given: events, replay or files");
    // The commands were taken by their first word already: one that stands later had something before
    // it, perhaps its own options, and is shown put first.
    const auto later = std::find_if(args.begin(), args.end(), [](const std::string& each) {
        // Finds the first command word anywhere on the line; main has already handled a line that
        // starts with one.
        return each == "events" || each == "replay" || each == "files";
    });
    // Help is looked for only before the command word: "--help events" asks for gauge_fuzz's own
    // help, so no misplaced command is reported.
    const bool help = std::find_if(args.begin(), later, [](const std::string& each) {
                          return each == "-h" || each == "--help";
                      }) != later;
    // For example, "--seed 3 events" is refused with "the command comes first: gauge_fuzz events
    // --seed 3".
    if (later != args.end() && !help) {
        std::string line = "gauge_fuzz " + *later;
        // Every other word keeps its order; only the command word is moved to the front.
        for (auto each = args.begin(); each != args.end(); ++each)
            if (each != later) line += " " + *each;
        std::cerr << command.error_line("the command comes first: " + line) << "\n";
        return cli::EXIT_USAGE;
    }
    // Without a command word the line is wrong (or asks for help); the parse says how.
    return read(command, args, [] {}).value_or(cli::EXIT_USAGE);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // rest drops the command word for the three commands, while overview gets the whole line to
    // find a misplaced command.
    const std::vector<std::string> rest(args.empty() ? args.begin() : args.begin() + 1, args.end());
    // An empty line leaves word empty, which falls through to overview and its help or mistake.
    const std::string word = args.empty() ? "" : args.front();
    try {
        if (word == "events") return events_command(rest);
        if (word == "replay") return replay_command(rest);
        if (word == "files") return files_command(rest);
        return overview(args);
    } catch (const std::exception& error) {
        std::cerr << "gauge_fuzz: " << error.what() << "\n";
        // Any exception from a command, such as an unreadable events file or a child that broke
        // the report format, ends with 2, apart from the 0 and 1 the commands return.
        return 2;
    }
}
