// The robustness tester itself: faults planted in a fixture module are found, shrunk to a few events and
// replayed from the file the run wrote; the event text reads back exactly; a crash, a hang and an early exit
// of a job are caught and named, and the jobs after them still run; damaged copies of a module are made
// alike for a seed and judged by how gaugeview ends on them.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <fstream>
#include <limits>

#include "artwork/bitmap.h"
#include "pe_file.h"
#include "support.h"
#include "tools/programs/gauge_fuzz/events.h"
#include "tools/programs/gauge_fuzz/isolation.h"
#include "tools/programs/gauge_fuzz/mutation.h"
#include "tools/programs/gauge_fuzz/sequences.h"

using namespace fuzz;

namespace {

std::string scratch_dir(const std::string& name) {
    const auto path =
        std::filesystem::temp_directory_path() / ("fuzz-test-" + std::to_string(getpid()) + "-" + name);
    std::filesystem::create_directories(path);
    return path.string();
}

SequenceSetup planted_setup(const std::string& title) {
    return {.modules = {{.name = "planted_faults",
                         .so_path = support::fixture_so("planted_faults"),
                         .bitmap_dir = support::fixture_bitmaps()}},
            .only_gauges = {title},
            .length = 200};
}

bool sanitizer_build() {
#ifdef GAUGE_SANITIZE
    return true;
#else
    return false;
#endif
}

TEST(EventText, EveryEventReadsBackAsWritten) {
    using Limits = std::numeric_limits<double>;
    const double values[] = {0.0,
                             -0.0,
                             120.5,
                             0.1,
                             -2147483649.0,
                             Limits::denorm_min(),
                             Limits::max(),
                             Limits::infinity(),
                             -Limits::infinity(),
                             Limits::quiet_NaN(),
                             std::bit_cast<double>(0x7FF0000000000001ull),
                             std::bit_cast<double>(0xFFF8DEADBEEF0000ull)};
    for (double value : values) {
        const Event event{.kind = EventKind::token, .token = 61, .value = value};
        const Event read = parse_event(to_text(event));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(read.value), std::bit_cast<std::uint64_t>(value))
            << to_text(event);
    }
    const std::string lines[] = {
        "var asi1_on -2147483648",
        "install \"K80 ASI\"",
        "generate \"dme1\" 4294967295",
        "render \"Harlan RDR-40 Weather Radar\" night",
        "service \"dme2vol\" 99 7",
        "click \"K80 ASI\" -2147483648 2147483647 0x20200000 null",
        "sound load -1",
        "sound play 0",
    };
    for (const std::string& line : lines) EXPECT_EQ(to_text(parse_event(line)), line);
    for (const char* wrong : {"token 61", "click \"K80 ASI\" 1 2", "sound stop 1", "fly \"K80 ASI\"",
                              "var x 1e3", "install \"K80 ASI"})
        EXPECT_THROW(parse_event(wrong), std::invalid_argument) << wrong;
}

// Each planted fault is reached by a few of the seeded sequences, shrunk to the few events that reach it,
// written to a file and replayed from there.
TEST(PlantedFaults, AreFoundShrunkAndReplayed) {
    struct Case {
        const char* title;
        const char* rule;     // for a crash: the start of the rule
        std::size_t at_most;  // events in the reproduction
        bool needs_sanitizer;
        std::size_t sequences;  // enough for seeds 1 ... to reach the fault
    };
    const Case cases[] = {
        {"planted text overrun", "a text longer than its element's char_count", 5, false, 8},
        {"planted record write", "a record changed beyond its changeable bits", 3, false, 8},
        {"planted host call", "a host call outside the lifecycle", 4, false, 8},
        // A host value out of the 32-bit range, then an update: only the sanitizer sees the conversion.
        {"planted undefined behaviour", "undefined behaviour", 3, true, 24},
        {"planted crash", sanitizer_build() ? "undefined behaviour" : "a fault in module code", 5, false, 8},
    };
    for (const auto& [title, rule, at_most, needs_sanitizer, sequences] : cases) {
        if (needs_sanitizer && !sanitizer_build()) continue;
        const SequenceSetup setup = planted_setup(title);
        RunOptions options{
            .seed = 1, .sequences = sequences, .binaries = Binaries::shared_object, .shrink = false};
        options.isolation.processes = 2;
        options.report_dir = scratch_dir("planted");
        std::ostringstream log;
        const RunSummary summary = run_sequences(setup, options, log);
        ASSERT_FALSE(summary.failures.empty()) << title << ": no sequence found the fault\n" << log.str();
        const Failure& failure = summary.failures.front();
        EXPECT_EQ(failure.rule, rule) << title << ": " << failure.detail;

        const Sequence shrunk = shrink(setup, failure.reproduction, failure.rule, options.isolation);
        EXPECT_LE(shrunk.events.size(), at_most) << title << ":\n" << to_text(shrunk);
        EXPECT_LT(shrunk.events.size(), failure.reproduction.events.size()) << title;

        // What the run wrote reads back as the sequence it found, and the shrunk one still breaks the rule.
        std::ifstream written(failure.file);
        const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
        EXPECT_EQ(to_text(parse_sequence(text)), to_text(failure.reproduction)) << title;
        const auto replayed = run_isolated(
            1, [&](std::size_t) { return replay(setup, shrunk).rule; }, options.isolation);
        const std::string replayed_rule = replayed[0].ending == IsolatedResult::Ending::finished
                                              ? replayed[0].payload
                                              : ending_rule(replayed[0]);
        EXPECT_EQ(replayed_rule, rule) << title;
        std::filesystem::remove_all(options.report_dir);
    }
}

// Gauges without a fault pass the same kind of run: the rules that hold for any gauge do not cry wolf.
TEST(PlantedFaults, GaugesWithoutAFaultPass) {
    SequenceSetup setup{.length = 300};
    for (const char* fixture : {"fixture610", "fixture700"})
        setup.modules.push_back({.name = fixture,
                                 .so_path = support::fixture_so(fixture),
                                 .bitmap_dir = support::fixture_bitmaps()});
    RunOptions options{.seed = 1, .sequences = 6, .binaries = Binaries::shared_object, .shrink = false};
    options.isolation.processes = 2;
    options.report_dir = scratch_dir("clean");
    std::ostringstream log;
    const RunSummary summary = run_sequences(setup, options, log);
    EXPECT_TRUE(summary.failures.empty()) << log.str();
    EXPECT_GT(summary.events, 6 * 250u);
    std::filesystem::remove_all(options.report_dir);
}

TEST(Isolation, ACrashAHangAndAnExitAreCaughtAndTheOtherJobsRun) {
    const IsolationOptions options{.processes = 2, .timeout_seconds = 3};
    const auto results = run_isolated(
        7,
        [](std::size_t index) -> std::string {
            if (index == 1) raise(SIGSEGV);
            if (index == 3) sleep(60);
            if (index == 4) _exit(3);
            return "done " + std::to_string(index);
        },
        options);
    ASSERT_EQ(results.size(), 7u);
    for (std::size_t index : {0u, 2u, 5u, 6u}) {
        EXPECT_EQ(results[index].ending, IsolatedResult::Ending::finished) << index;
        EXPECT_EQ(results[index].payload, "done " + std::to_string(index));
    }
    EXPECT_EQ(ending_rule(results[1]), "a crash (signal 11)");
    EXPECT_EQ(ending_rule(results[3]), "a hang");
    EXPECT_EQ(ending_rule(results[4]), "an exit (exit status 3)");
}

// The mutator knows where the loader looks in a shipped file, and a seed always makes the same copy.
TEST(Mutation, FindsThePartsOfAShippedFileAndDamagesThemAlikeForASeed) {
    const auto file = standin::read_file(support::module_gau("airtemp"));
    const PeLayout layout(file);
    EXPECT_EQ(layout.bitmaps.size(), 3u);
    EXPECT_GE(layout.resources.size(), 4u);  // the bitmaps and the version
    EXPECT_GT(layout.words.size(), 50u);
    // Where the parts lie, as the tests' own reader of PE files finds them.
    const support::PeFile independent = support::read_pe_file(file);
    ASSERT_EQ(layout.sections.size(), independent.sections.size());
    for (std::size_t i = 0; i < layout.sections.size(); ++i) {
        EXPECT_EQ(layout.sections[i].name, independent.sections[i].name);
        EXPECT_EQ(layout.sections[i].offset, independent.sections[i].raw_pointer) << layout.sections[i].name;
        EXPECT_EQ(layout.sections[i].size, independent.sections[i].raw_size) << layout.sections[i].name;
    }
    EXPECT_EQ(layout.resource_area.offset, independent.file_offset(independent.directory_rva[2]));
    EXPECT_EQ(layout.resource_area.size, independent.directory_size[2]);
    auto has_word = [&](std::size_t offset) {
        return std::ranges::any_of(layout.words,
                                   [&](const PeLayout::Word& word) { return word.offset == offset; });
    };
    EXPECT_TRUE(has_word(independent.export_address_entry("Linkage")));
    EXPECT_TRUE(has_word(independent.directories + 8 * 5));           // the base relocations' RVA
    EXPECT_TRUE(has_word(independent.section(".text").header + 20));  // where the code lies in the file
    for (const PeLayout::Range& bitmap : layout.bitmaps) {
        // Each bitmap starts with the 40-byte header of an 8-bit picture, within the resources.
        EXPECT_EQ(support::le32(file, bitmap.offset), 40u) << bitmap.name;
        EXPECT_EQ(std::to_integer<int>(file[bitmap.offset + 14]), 8) << bitmap.name;
        EXPECT_GE(bitmap.offset, layout.resource_area.offset) << bitmap.name;
        EXPECT_LE(bitmap.offset + bitmap.size, layout.resource_area.offset + layout.resource_area.size);
    }
    for (const bool anywhere : {false, true})
        for (std::uint64_t seed = 1; seed <= 20; ++seed) {
            Random one(seed), two(seed);
            const DamagedCopy a = mutate(file, layout, one, {.anywhere = anywhere});
            const DamagedCopy b = mutate(file, layout, two, {.anywhere = anywhere});
            EXPECT_EQ(a.bytes, b.bytes) << seed;
            EXPECT_EQ(a.description, b.description) << seed;
            EXPECT_EQ(a.reaches_code, b.reaches_code) << seed;
            EXPECT_FALSE(a.description.empty()) << seed;
        }
}

// Damage that changes a byte past the resources is said to reach the module's code; damage to the resources
// alone is not.
TEST(Mutation, TellsWhetherTheDamageReachesTheCode) {
    const auto file = standin::read_file(support::module_gau("airtemp"));
    const PeLayout layout(file);
    const std::size_t area_end = layout.resource_area.offset + layout.resource_area.size;
    std::size_t outside = 0, inside = 0;
    for (std::uint64_t seed = 1; seed <= 400; ++seed) {
        Random random(seed);
        const DamagedCopy copy = mutate(file, layout, random, {.anywhere = true});
        if (copy.bytes.size() != file.size()) continue;  // cut or spliced: the offsets moved
        bool changed_outside = false, changed_inside = false;
        for (std::size_t at = 0; at < file.size(); ++at)
            if (copy.bytes[at] != file[at])
                (at < layout.resource_area.offset || at >= area_end ? changed_outside : changed_inside) =
                    true;
        if (changed_outside) {
            ++outside;
            EXPECT_TRUE(copy.reaches_code) << seed << ": " << copy.description;
        } else if (changed_inside) {
            ++inside;
            // Two flips of one bit cancel; nothing else marks the copy without a change past the resources.
            if (copy.description.find("bit flipped") == std::string::npos) {
                EXPECT_FALSE(copy.reaches_code) << seed << ": " << copy.description;
            }
        }
    }
    EXPECT_GT(outside, 40u);
    EXPECT_GT(inside, 40u);
}

// How a run of gaugeview on a damaged file may end: nothing on the error output after success, one line
// "gaugeview: ..." with status 1 or 2 after a refusal, and never the host stand-in blamed.
TEST(DamagedFiles, OnlyAClearEndingOfGaugeviewPasses) {
    struct Case {
        int status;
        const char* errors;
        const char* problem;  // the start of what is wrong; empty when nothing is
    };
    const Case cases[] = {
        {0, "", ""},
        {1, "gaugeview: a.gau: not a PE file: no \"PE\" signature at offset 0x80\n", ""},
        {2, "gaugeview: a.gau: bad scenario line\n", ""},
        {0, "gaugeview: a.gau: warning\n", "status 0 with something on the error output"},
        {0, "gaugeview: warning: --set 31=1: the gauge read no host variable 31 in this run; it read 61\n",
         ""},
        {0, "gaugeview: warning: one\nqemu: uncaught target signal\n",
         "status 0 with something on the error"},
        {3, "gaugeview: a.gau: refused\n", "status 3, neither 1 nor 2"},
        {134, "", "status 134, neither 1 nor 2"},
        {1, "", "refused without one line of reason"},
        {1, "gaugeview: a.gau: one\ngaugeview: two\n", "refused without one line of reason"},
        {1, "a.gau: no prefix\n", "refused without one line of reason"},
        {1, "gaugeview: a.gau: no end of line", "refused without one line of reason"},
        {1, "gaugeview: a.gau: the host stand-in's own code faulted while running install_routine\n",
         "the host stand-in's own code is blamed"},
    };
    for (const auto& [status, errors, problem] : cases) {
        const std::string found = gaugeview_ending_problem(status, errors);
        if (*problem == '\0')
            EXPECT_EQ(found, "") << status << " " << errors;
        else
            EXPECT_TRUE(found.starts_with(problem)) << status << " " << errors << ": " << found;
    }
}

// A short run over one module: every copy is tried, refused with a reason or drawn, and kept on demand.
TEST(DamagedFiles, ARunTriesEveryCopyAndKeepsThemOnDemand) {
    FileRunOptions options{.seed = 7, .files = 6, .mutation = {.anywhere = true}};
    options.isolation.processes = 2;
    options.report_dir = scratch_dir("reports");
    options.keep_dir = scratch_dir("kept");
    std::ostringstream log;
    const FileRunSummary summary = run_files({support::module_gau("airtemp")}, options, log);
    EXPECT_EQ(summary.files, 6u);
    EXPECT_EQ(summary.violations, 0u) << log.str();
    EXPECT_EQ(summary.refused + summary.loaded + summary.hung_in_code + summary.emulator_stops, 6u);
    for (std::uint64_t seed = 7; seed < 13; ++seed) {
        const std::string kept = options.keep_dir + "/airtemp-" + std::to_string(seed) + ".gau";
        ASSERT_TRUE(std::filesystem::exists(kept)) << kept;
        // The kept copy is the one its seed makes.
        const auto file = standin::read_file(support::module_gau("airtemp"));
        Random random(seed);
        EXPECT_EQ(standin::read_file(kept), mutate(file, PeLayout(file), random, options.mutation).bytes)
            << seed;
    }
    std::filesystem::remove_all(options.report_dir);
    std::filesystem::remove_all(options.keep_dir);
}

}  // namespace
