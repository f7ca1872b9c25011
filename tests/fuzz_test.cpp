// The robustness tester itself: faults planted in a fixture module are found, shrunk to a few events and
// replayed from the file the run wrote; the event text reads back exactly; a crash, a hang and an early exit
// of a job are caught and named, and the jobs after them still run.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <limits>

#include "artwork/bitmap.h"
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
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        std::string first, second;
        Random one(seed), two(seed);
        const auto a = mutate(file, layout, one, {}, first);
        const auto b = mutate(file, layout, two, {}, second);
        EXPECT_EQ(a, b) << seed;
        EXPECT_EQ(first, second) << seed;
        EXPECT_FALSE(first.empty()) << seed;
    }
}

}  // namespace
