// Runs jobs in child processes, so that a job that crashes, hangs or trips the sanitizer is caught and
// counted instead of ending the run. Forking is slow under an emulator, so a child runs job after job and a
// fresh one is forked only when a child ends early; a child's error output goes to a file that is read
// when it does.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace fuzz {

struct IsolationOptions {
    std::size_t processes = 1;       // children at work at once
    int timeout_seconds = 120;       // a job running longer counts as a hang
    std::size_t jobs_per_child = 0;  // start a fresh child after this many jobs; 0: no limit
};

struct IsolatedResult {
    enum class Ending { finished, crashed, hung };
    Ending ending = Ending::finished;
    std::string payload;  // what the job returned, when it finished
    std::string cause;    // otherwise: how the child ended, in a few words ("signal 11", "exit status 1")
    std::string output;   // otherwise: the end of the child's error output
};

// Runs job(0) ... job(count - 1) and returns their results in order. A job returns its result as text.
std::vector<IsolatedResult> run_isolated(std::size_t count,
                                         const std::function<std::string(std::size_t)>& job,
                                         const IsolationOptions& options);

// A short name for what ended a child early, for grouping failures: "undefined behaviour" when the
// sanitizer reported, "a crash (signal 11)", "a hang", "an exit (status 3)".
std::string ending_rule(const IsolatedResult& result);

}  // namespace fuzz
