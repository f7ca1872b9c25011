/*
 * Runs seeded event sequences against a panel of gauges, replays saved sequences and shrinks
 * failing ones, each batch in isolated child processes. A child runs one sequence through `run`,
 * then `encode` packs its result into text, and the parent reads it back with `decode`. When a
 * child crashes or hangs and returns no payload, the parent regenerates the events in a second
 * child that writes each event to a trail file before applying it. Every failure is logged, shrunk
 * on request, and written as a replayable `.events` file under the report directory.
 */
#include "sequences.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "generator.h"

namespace fuzz {
namespace {

// Combines the run-wide module list and gauge filter with the build chosen for this one sequence.
PanelSetup panel_setup(const SequenceSetup& setup, Binary binary) {
    return {.binary = binary, .modules = setup.modules, .only_gauges = setup.only_gauges};
}

// Runs events from `next` until it gives none, stopping at the first broken rule.
template <class Next>
SequenceResult run(const SequenceSetup& setup, Binary binary, Next next) {
    SequenceResult result;
    result.sequence.binary = binary;
    // The coverage tally is shared state that the rules add to, so it is emptied first;
    // `result.coverage` then holds this sequence's situations only.
    coverage().clear();
    std::unique_ptr<Panel> loaded;
    try {
        // Loading can already break a rule; the result then has no events and `failing_event`
        // stays 0.
        loaded = std::make_unique<Panel>(panel_setup(setup, binary));
    } catch (const Violation& violation) {
        result.rule = violation.rule();
        result.detail = violation.what();
        return result;
    }
    Panel& panel = *loaded;
    for (std::size_t index = 0;; ++index) {
        std::optional<Event> event = next(panel, index);
        if (!event) break;
        // The event is recorded before it is applied, so a failing sequence ends with the event
        // that broke the rule.
        result.sequence.events.push_back(*event);
        try {
            if (panel.apply(*event)) ++result.applied;
        } catch (const Violation& violation) {
            result.rule = violation.rule();
            result.detail = violation.what();
            result.failing_event = index;
            break;
        }
    }
    result.coverage = coverage();
    return result;
}

// A result as the child hands it to the parent: "applied N failing I", "rule ...", "detail ...", "coverage K"
// and K lines "count situation", then the sequence when a rule was broken.
std::string encode(const SequenceResult& result) {
    // `decode` reads the detail with one getline, so newlines in it become spaces; otherwise they
    // would shift every later line of the text.
    std::string detail = result.detail;
    for (char& c : detail)
        if (c == '\n') c = ' ';
    std::string text = "applied " + std::to_string(result.applied) + " failing " +
                       std::to_string(result.failing_event) + "\nrule " + result.rule + "\ndetail " + detail +
                       "\ncoverage " + std::to_string(result.coverage.size()) + "\n";
    for (const auto& [situation, count] : result.coverage)
        text += std::to_string(count) + " " + situation + "\n";
    // The events go only into a failing result, since the parent needs the sequence only to report
    // and shrink it.
    if (!result.rule.empty()) text += to_text(result.sequence);
    return text;
}

// Reads the text `encode` wrote, line by line in the same order; the substr offsets skip the "rule
// " and "detail " prefixes.
SequenceResult decode(const std::string& text) {
    SequenceResult result;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    std::sscanf(line.c_str(), "applied %zu failing %zu", &result.applied, &result.failing_event);
    std::getline(in, line);
    result.rule = line.substr(5);
    std::getline(in, line);
    result.detail = line.substr(7);
    std::getline(in, line);
    std::size_t situations = 0;
    std::sscanf(line.c_str(), "coverage %zu", &situations);
    // Each line holds "count situation", for example "12 gauge hidden": the count is before the
    // first space and the situation is all text after it.
    for (std::size_t i = 0; i < situations && std::getline(in, line); ++i) {
        const std::size_t space = line.find(' ');
        result.coverage[line.substr(space + 1)] += std::stoull(line.substr(0, space));
    }
    // Whatever follows the coverage lines is the sequence text, which is present only when a rule
    // was broken.
    std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!result.rule.empty()) result.sequence = parse_sequence(rest);
    return result;
}

// The rule a child's result broke, a crash or hang included; empty when none.
std::string broken_rule(const IsolatedResult& isolated) {
    // A crash, hang or similar ending has no payload to decode, so its rule comes from the way the
    // child ended.
    if (isolated.ending != IsolatedResult::Ending::finished) return ending_rule(isolated);
    return decode(isolated.payload).rule;
}

// The command line that reruns only this seed, as one sequence with the same build and length.
std::string seed_command(std::uint64_t seed, Binary binary, std::size_t length) {
    return "gauge_fuzz events --seed " + std::to_string(seed) + " --sequences 1 --binary " +
           binary_text(binary) + " --length " + std::to_string(length);
}

}  // namespace

// With both builds, even seeds use the shared object and odd ones use gau; for example seed 7
// gives gau. The parent and child call this separately and get the same answer.
Binary binary_for_seed(Binaries binaries, std::uint64_t seed) {
    if (binaries == Binaries::shared_object) return Binary::shared_object;
    if (binaries == Binaries::gau) return Binary::gau;
    return seed % 2 == 0 ? Binary::shared_object : Binary::gau;
}

SequenceResult run_generated(const SequenceSetup& setup, Binary binary, std::uint64_t seed) {
    Generator generator(seed, setup.length);
    // The generator is given the panel on each call, so it can choose events that fit the panel's
    // current state. The sequence ends after `setup.length` events unless a rule breaks first.
    return run(setup, binary, [&](Panel& panel, std::size_t index) -> std::optional<Event> {
        if (index == setup.length) return std::nullopt;
        return generator.next(panel);
    });
}

SequenceResult replay(const SequenceSetup& setup, const Sequence& sequence) {
    return run(setup, sequence.binary, [&](Panel&, std::size_t index) -> std::optional<Event> {
        if (index == sequence.events.size()) return std::nullopt;
        return sequence.events[index];
    });
}

// Removes runs of events, half the sequence at first, then smaller runs as long as none can be
// removed. For example, with 8 events and a chunk of 4, the candidates drop events 0 to 3 or 4 to
// 7. If neither still breaks the rule, the chunk becomes 2, then 1, and the search stops when no
// single event can be dropped.
Sequence shrink(const SequenceSetup& setup, const Sequence& sequence, const std::string& rule,
                const IsolationOptions& isolation) {
    Sequence best = sequence;
    for (std::size_t chunk = std::max<std::size_t>(1, best.events.size() / 2);;) {
        // Every way of leaving out one run of `chunk` events; the first that still breaks the rule wins.
        std::vector<Sequence> candidates;
        for (std::size_t start = 0; start < best.events.size(); start += chunk) {
            Sequence candidate{.binary = best.binary};
            for (std::size_t i = 0; i < best.events.size(); ++i)
                if (i < start || i >= start + chunk) candidate.events.push_back(best.events[i]);
            candidates.push_back(std::move(candidate));
        }
        const auto results = run_isolated(
            candidates.size(), [&](std::size_t index) { return encode(replay(setup, candidates[index])); },
            isolation);
        bool shorter = false;
        for (std::size_t index = 0; index < results.size() && !shorter; ++index) {
            // A candidate counts only when it breaks the same rule; a different rule or crash
            // would give a reproduction of some other failure.
            if (broken_rule(results[index]) != rule) continue;
            best = candidates[index];
            // A replay stops at the broken rule: what follows it is not needed.
            if (results[index].ending == IsolatedResult::Ending::finished) {
                const SequenceResult replayed = decode(results[index].payload);
                best.events.resize(std::min(best.events.size(), replayed.failing_event + 1));
            }
            // The first matching candidate wins, and the rest of this round's results are not
            // used.
            shorter = true;
        }
        if (shorter) {
            // The chunk never grows, but it shrinks to half the new length so it can still remove
            // part of the shorter sequence.
            chunk = std::min(chunk, std::max<std::size_t>(1, best.events.size() / 2));
            continue;
        }
        // Every remaining event was needed at chunk size 1, so the search cannot shorten the
        // sequence further.
        if (chunk == 1) break;
        chunk /= 2;
    }
    return best;
}

// Each sequence runs in its own child under seed `options.seed + index`. The parent then goes
// through the results in seed order, adding up events and coverage of finished sequences and
// reporting each failure.
RunSummary run_sequences(const SequenceSetup& setup, const RunOptions& options, std::ostream& log) {
    RunSummary summary;
    const auto results = run_isolated(
        options.sequences,
        [&](std::size_t index) {
            const std::uint64_t seed = options.seed + index;
            return encode(run_generated(setup, binary_for_seed(options.binaries, seed), seed));
        },
        options.isolation);
    for (std::size_t index = 0; index < results.size(); ++index) {
        const std::uint64_t seed = options.seed + index;
        // Derived again from the seed rather than sent back by the child, so a child that crashed
        // still yields its build.
        const Binary binary = binary_for_seed(options.binaries, seed);
        ++summary.sequences;
        const IsolatedResult& isolated = results[index];
        Failure failure{.seed = seed, .binary = binary};
        if (isolated.ending == IsolatedResult::Ending::finished) {
            const SequenceResult result = decode(isolated.payload);
            summary.events += result.applied;
            for (const auto& [situation, count] : result.coverage) summary.coverage[situation] += count;
            if (result.rule.empty()) continue;
            failure.rule = result.rule;
            failure.detail = result.detail;
            failure.reproduction = result.sequence;
        } else {
            failure.rule = ending_rule(isolated);
            failure.detail =
                isolated.cause + (isolated.output.empty() ? "" : "; its error output:\n" + isolated.output);
            // The child died with the events; generate them again, writing each before it runs.
            const std::string trail =
                (std::filesystem::temp_directory_path() / ("gauge-fuzz-trail-" + std::to_string(seed)))
                    .string();
            // A second isolated child, since the events that crashed the first child may crash
            // this one as well.
            run_isolated(
                1,
                [&](std::size_t) {
                    Generator generator(seed, setup.length);
                    std::ofstream out(trail);
                    // This header line lets `parse_sequence` read the trail back as a sequence for
                    // the right build.
                    out << "binary " << binary_text(binary) << "\n";
                    Panel panel(
                        {.binary = binary, .modules = setup.modules, .only_gauges = setup.only_gauges});
                    for (std::size_t i = 0; i < setup.length; ++i) {
                        const Event event = generator.next(panel);
                        // std::endl flushes each event before it runs, so the trail file holds the
                        // event that crashed the child.
                        out << to_text(event) << std::endl;
                        try {
                            panel.apply(event);
                        } catch (const Violation&) {
                            // A broken rule ends the sequence here, the same way `run` stops, so
                            // later events are not generated.
                            break;
                        }
                    }
                    return std::string();
                },
                options.isolation);
            std::ifstream in(trail);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            failure.reproduction = parse_sequence(text);
            std::error_code ignored;
            // Removal errors are ignored, since leftover trail files do not affect the run's
            // result.
            std::filesystem::remove(trail, ignored);
        }
        log << "violation: seed " << seed << " (" << binary_text(binary) << "), " << failure.detail << "\n"
            << "  found by: " << seed_command(seed, binary, setup.length) << "\n";
        if (options.shrink) {
            failure.reproduction = shrink(setup, failure.reproduction, failure.rule, options.isolation);
            log << "  shrunk to " << failure.reproduction.events.size() << " events\n";
        }
        std::filesystem::create_directories(options.report_dir);
        failure.file = (std::filesystem::path(options.report_dir) /
                        ("violation-seed-" + std::to_string(seed) + "-" + binary_text(binary) + ".events"))
                           .string();
        // The header lines start with '#', and the events follow them; the file is what
        // "gauge_fuzz replay" reads.
        std::ofstream(failure.file) << "# " << failure.rule
                                    << "\n# found by: " << seed_command(seed, binary, setup.length) << "\n"
                                    << to_text(failure.reproduction);
        log << "  replay: gauge_fuzz replay " << failure.file << "\n";
        for (const Event& event : failure.reproduction.events) log << "    " << to_text(event) << "\n";
        summary.failures.push_back(std::move(failure));
    }
    return summary;
}

}  // namespace fuzz
