// gauge_fuzz: drives the gauges through seeded random event sequences and gaugeview through damaged .gau
// files, and reports every broken rule with a way to replay it.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>

#include "declared_modules.h"
#include "mutation.h"
#include "sequences.h"

namespace {

using namespace fuzz;

constexpr const char* USAGE =
    "usage: gauge_fuzz events [--seed N] [--sequences N] [--length N] [--binary so|gau|both]\n"
    "                         [--jobs N] [--timeout SECONDS] [--report-dir DIR] [--no-shrink] [--coverage]\n"
    "                         [--only TITLE]... [--module FILE.so [--bitmaps DIR]]...\n"
    "       gauge_fuzz replay FILE [--only TITLE]... [--module FILE.so [--bitmaps DIR]]...\n"
    "       gauge_fuzz files [--seed N] [--files N] [--jobs N] [--timeout SECONDS] [--report-dir DIR]\n"
    "                        [--anywhere] [--keep DIR] [--gau FILE]...\n"
    "events: sequences of seeds N, N+1, ... against every module of the build (or the --module files), each\n"
    "        in the .so build, the .gau build or, with both, the one and the other by turns. A broken rule\n"
    "        is shrunk to a short sequence, written to the report folder and printed with its replay\n"
    "        command. --coverage counts the situations the rules checked.\n"
    "replay: runs the events of a file that events wrote (or one written by hand, one event a line).\n"
    "files:  damaged copies of the shipped .gau files (or the --gau files) through gaugeview, each in turn;\n"
    "        --anywhere lets the damage reach the modules' code and data too. Each copy is made from its "
    "own\n"
    "        seed alone (--seed S --files 1 makes copy S again); --keep writes every copy to DIR. A copy "
    "whose\n"
    "        damaged code never ends or stops the emulator is counted apart, not as a violation.\n"
    "--timeout SECONDS: a sequence or a file that runs longer counts as a hang (by default 120 s for a\n"
    "        sequence, 20 s for a file).\n";

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::uint64_t number(const std::string& option, const std::string& text) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0') throw UsageError(option + " takes a number, not \"" + text + "\"");
    return value;
}

std::vector<ModuleSource> declared_sources() {
    std::vector<ModuleSource> sources;
    for (const auto& module : gauges::declared_modules())
        sources.push_back({.name = module.name,
                           .so_path = std::string(GAUGE_MODULE_DIR) + "/" + module.name + ".so",
                           .bitmap_dir = std::string(GAUGE_ARTWORK_DIR) + "/" + module.name,
                           .gau_path = std::string(GAUGE_GAU_DIR) + "/" + module.name + ".gau"});
    return sources;
}

int run(const std::vector<std::string>& args) {
    if (args.empty() || args[0] == "-h" || args[0] == "--help") {
        std::cout << USAGE;
        return args.empty() ? 2 : 0;
    }
    const std::string command = args[0];
    if (command != "events" && command != "replay" && command != "files")
        throw UsageError("unknown command \"" + command + "\"");
    SequenceSetup setup;
    RunOptions options;
    FileRunOptions file_options;
    std::vector<std::string> gau_files;
    std::string replay_file;
    std::size_t jobs = 1;
    std::optional<int> timeout;
    bool show_coverage = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 == args.size()) throw UsageError(arg + " needs a value");
            return args[++i];
        };
        if (arg == "--seed") {
            options.seed = file_options.seed = number(arg, value());
        } else if (arg == "--sequences") {
            options.sequences = number(arg, value());
        } else if (arg == "--files") {
            file_options.files = number(arg, value());
        } else if (arg == "--length") {
            setup.length = number(arg, value());
        } else if (arg == "--jobs") {
            jobs = std::max<std::uint64_t>(1, number(arg, value()));
        } else if (arg == "--timeout") {
            timeout = static_cast<int>(std::clamp<std::uint64_t>(number(arg, value()), 1, 86400));
        } else if (arg == "--binary") {
            const std::string& which = value();
            if (which == "so")
                options.binaries = Binaries::shared_object;
            else if (which == "gau")
                options.binaries = Binaries::gau;
            else if (which == "both")
                options.binaries = Binaries::both;
            else
                throw UsageError("--binary takes so, gau or both");
        } else if (arg == "--report-dir") {
            options.report_dir = file_options.report_dir = value();
        } else if (arg == "--coverage") {
            show_coverage = true;
        } else if (arg == "--no-shrink") {
            options.shrink = false;
        } else if (arg == "--only") {
            setup.only_gauges.push_back(value());
        } else if (arg == "--module") {
            const std::filesystem::path path = value();
            setup.modules.push_back(
                {.name = path.stem().string(),
                 .so_path = path.string(),
                 .bitmap_dir = std::string(GAUGE_ARTWORK_DIR) + "/" + path.stem().string()});
        } else if (arg == "--bitmaps") {
            if (setup.modules.empty()) throw UsageError("--bitmaps follows the --module it belongs to");
            setup.modules.back().bitmap_dir = value();
        } else if (arg == "--gau") {
            gau_files.push_back(value());
        } else if (arg == "--anywhere") {
            file_options.mutation.anywhere = true;
        } else if (arg == "--keep") {
            file_options.keep_dir = value();
        } else if (command == "replay" && replay_file.empty() && !arg.starts_with("-")) {
            replay_file = arg;
        } else {
            throw UsageError("unknown option " + arg);
        }
    }
    if (setup.modules.empty()) setup.modules = declared_sources();
    options.isolation.processes = file_options.isolation.processes = jobs;
    // A damaged file is listed and drawn in well under a second; a sequence of events takes longer.
    options.isolation.timeout_seconds = timeout.value_or(120);
    file_options.isolation.timeout_seconds = timeout.value_or(20);

    if (command == "replay") {
        if (replay_file.empty()) throw UsageError("replay needs the file of events");
        std::ifstream in(replay_file);
        if (!in) throw std::runtime_error("cannot read " + replay_file);
        const Sequence sequence = parse_sequence(
            std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
        const SequenceResult result = replay(setup, sequence);
        std::cout << "replay: " << result.applied << " of " << sequence.events.size()
                  << " events carried out (" << binary_text(sequence.binary) << ")\n";
        if (result.rule.empty()) {
            std::cout << "replay: no rule broken\n";
            return 0;
        }
        std::cout << "violation after event " << result.failing_event + 1 << " ("
                  << to_text(sequence.events[result.failing_event]) << "): " << result.detail << "\n";
        return 1;
    }
    if (command == "files") {
        if (gau_files.empty())
            for (const ModuleSource& source : declared_sources()) gau_files.push_back(source.gau_path);
        const FileRunSummary summary = run_files(gau_files, file_options, std::cout);
        std::cout << "files: tried " << summary.files << " damaged files from seed " << file_options.seed
                  << ": " << summary.refused << " refused with a reason, " << summary.loaded
                  << " loaded and drawn, " << summary.violations << " violations; damaged code "
                  << summary.hung_in_code << " times never ended and " << summary.emulator_stops
                  << " times stopped the emulator (not violations)\n";
        return summary.violations == 0 ? 0 : 1;
    }
    const RunSummary summary = run_sequences(setup, options, std::cout);
    if (show_coverage)
        for (const auto& [situation, count] : summary.coverage)
            std::cout << "  " << count << "\t" << situation << "\n";
    std::size_t gauges = 0;
    {
        Panel panel(
            {.binary = Binary::shared_object, .modules = setup.modules, .only_gauges = setup.only_gauges});
        for (const DrivenGauge& gauge : panel.gauges()) gauges += gauge.reachable ? 1 : 0;
    }
    const char* binaries = options.binaries == Binaries::both  ? "so and gau"
                           : options.binaries == Binaries::gau ? "gau"
                                                               : "so";
    std::cout << "events: drove " << summary.events << " events in " << summary.sequences
              << " sequences from seed " << options.seed << " over " << gauges << " gauges (" << binaries
              << "), " << summary.failures.size() << " violations\n";
    return summary.failures.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& error) {
        std::cerr << "gauge_fuzz: " << error.what() << " (see gauge_fuzz --help)\n";
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "gauge_fuzz: " << error.what() << "\n";
        return 2;
    }
}
