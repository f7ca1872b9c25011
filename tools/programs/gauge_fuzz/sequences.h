// Seeded random event sequences against a panel of gauges: the bounded run, the replay of a sequence, and
// the shrinking of a failing one to a short reproduction.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "events.h"
#include "isolation.h"
#include "panel.h"

namespace fuzz {

// The result of running one sequence.
struct SequenceResult {
    std::size_t applied = 0;  // events carried out (events the panel's state did not allow are skipped)
    std::string rule;         // the rule broken, empty when none was
    std::string detail;
    std::size_t failing_event = 0;                  // the index of the event after which the rule was broken
    Sequence sequence;                              // the events, up to the failing one
    std::map<std::string, std::uint64_t> coverage;  // the situations the rules checked
};

// The modules and options every sequence of a run shares; `binary` of the setup is chosen per sequence.
struct SequenceSetup {
    std::vector<ModuleSource> modules;
    std::vector<std::string> only_gauges;
    std::size_t length = 400;  // events a sequence generates
};

// Which build a sequence of a seed drives: both alternate by seed.
enum class Binaries { shared_object, gau, both };
Binary binary_for_seed(Binaries binaries, std::uint64_t seed);

// Generates and runs the sequence of a seed, in this process.
SequenceResult run_generated(const SequenceSetup& setup, Binary binary, std::uint64_t seed);
// Runs the events of a sequence, in this process; stops at the first broken rule.
SequenceResult replay(const SequenceSetup& setup, const Sequence& sequence);

// Shortens a sequence that breaks `rule` (also a crash, a hang or undefined behaviour, see ending_rule) to
// one that still breaks it, removing runs of events while it does. Each candidate runs in a child process.
Sequence shrink(const SequenceSetup& setup, const Sequence& sequence, const std::string& rule,
                const IsolationOptions& isolation);

struct RunOptions {
    std::uint64_t seed = 1;
    std::size_t sequences = 100;
    Binaries binaries = Binaries::both;
    IsolationOptions isolation;
    std::string report_dir = ".";  // where reproductions are written
    bool shrink = true;
};

struct Failure {
    std::uint64_t seed;
    Binary binary;
    std::string rule;
    std::string detail;
    Sequence reproduction;  // shrunk, when shrinking is on
    std::string file;       // where it was written
};

struct RunSummary {
    std::size_t sequences = 0;
    std::size_t events = 0;
    std::vector<Failure> failures;
    std::map<std::string, std::uint64_t> coverage;  // over every sequence that finished
};

// Runs the sequences of seeds seed ... seed + sequences - 1, reporting on `log` as it goes.
RunSummary run_sequences(const SequenceSetup& setup, const RunOptions& options, std::ostream& log);

}  // namespace fuzz
