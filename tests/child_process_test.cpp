// The child-process runner the programs share: a function run in a forked child with its output captured and
// its ending told, and a program run as a worker is (lines to its standard input, lines and counted bytes
// back, each read with a deadline, then stopped); and no child outliving the process that started it.
#include "tools/common/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;
using subprocess::ChildProcess;
using subprocess::Clock;
using subprocess::PipeReader;
using subprocess::Stream;

TEST(ForkedChild, SaysWhatItWroteAndHowItEnded) {
    struct Case {
        const char* what;
        std::function<int()> body;
        std::string output;
        std::optional<std::string> errors;  // none: whatever an emulator adds about the crash
        std::string ending;
    };
    const Case cases[] = {
        {"a status",
         [] {
             std::cout << "out\n";
             std::cerr << "err\n";
             return 3;
         },
         "out\n", "err\n", "exited with status 3"},
        {"printf and streams alike",
         [] {
             std::printf("a");
             std::cout << "b";
             return 0;
         },
         "ab", "", "exited with status 0"},
        {"a crash",
         [] {
             std::cout << "before\n";
             std::cout.flush();
             raise(SIGSEGV);
             return 0;
         },
         "before\n", std::nullopt, "killed by signal 11 (Segmentation fault)"},
        {"an exception", []() -> int { throw std::runtime_error("no gauge"); }, "", "no gauge\n",
         "exited with status 125"},
    };
    for (const Case& c : cases) {
        const subprocess::Finished finished = subprocess::run_captured(c.body);
        EXPECT_EQ(finished.output, c.output) << c.what;
        if (c.errors) {
            EXPECT_EQ(finished.errors, *c.errors) << c.what;
        }
        EXPECT_EQ(finished.ending.describe(), c.ending) << c.what;
    }
}

TEST(ForkedChild, OutputBufferedBeforeTheForkIsWrittenOnce) {
    // What this process buffered before the fork must not reach the child's pipe as well.
    std::printf("written by the test before a fork\n");
    const subprocess::Finished finished = subprocess::run_captured([] {
        std::cout << "child\n";
        return 0;
    });
    EXPECT_EQ(finished.output, "child\n");
}

TEST(ForkedChild, ErrorsGoToAFileWhenAsked) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("child-test-" + std::to_string(getpid()) + ".err"))
            .string();
    ChildProcess child = ChildProcess::fork(
        [] {
            std::cerr << "into the file\n";
            return 0;
        },
        {.errors = Stream::file(path)});
    EXPECT_TRUE(child.wait().exited);
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "into the file");
    std::filesystem::remove(path);
}

ChildProcess worker(const std::string& script) {
    return ChildProcess::spawn({"/bin/sh", "-c", script},
                               {.input = Stream::pipe(), .output = Stream::pipe(), .errors = Stream::pipe()});
}

TEST(SpawnedProgram, AnswersLinesAndBytesWithinTheirDeadlines) {
    // A worker that answers each line with a line and the line's bytes again, and says goodbye on its
    // error output at the end of its input.
    ChildProcess child =
        worker("while read line; do printf 'got %s\\n%s' \"$line\" \"$line\"; done; echo goodbye >&2");
    PipeReader& output = child.output();
    std::string line, bytes;
    for (const std::string sent : {"one", "three"}) {
        ASSERT_TRUE(child.write(sent + "\n"));
        ASSERT_EQ(output.read_line(line, Clock::now() + 10s), PipeReader::Status::ready) << sent;
        EXPECT_EQ(line, "got " + sent);
        ASSERT_EQ(output.read_bytes(sent.size(), bytes, Clock::now() + 10s), PipeReader::Status::ready);
        EXPECT_EQ(bytes, sent);
    }
    // Nothing asked, nothing comes: the read gives up at its deadline.
    const auto start = Clock::now();
    EXPECT_EQ(output.read_line(line, start + 200ms), PipeReader::Status::timeout);
    EXPECT_GE(Clock::now() - start, 200ms);

    child.close_input();
    EXPECT_EQ(output.read_line(line, Clock::now() + 10s), PipeReader::Status::closed);
    EXPECT_EQ(child.errors().read_to_end(), "goodbye\n");
    EXPECT_EQ(child.wait().describe(), "exited with status 0");
}

TEST(SpawnedProgram, AWorkerThatHangsIsKilledAndOneStillRunningIsStoppedWithItsOwner) {
    ChildProcess child = worker("exec sleep 60");
    std::string line;
    EXPECT_EQ(child.output().read_line(line, Clock::now() + 100ms), PipeReader::Status::timeout);
    EXPECT_FALSE(child.wait_for(100ms).has_value());
    EXPECT_EQ(child.kill().describe(), "killed by signal 9 (Killed)");

    pid_t pid;
    {
        ChildProcess forgotten = worker("exec sleep 60");
        pid = forgotten.pid();
    }
    EXPECT_EQ(::kill(pid, 0), -1) << "the child outlived its owner";
    EXPECT_EQ(errno, ESRCH);
}

TEST(SpawnedProgram, AWorkerThatEndsIsToldApart) {
    ::signal(SIGPIPE, SIG_IGN);  // as a parent that writes to its workers does
    ChildProcess crashed = worker("kill -SEGV $$");
    std::string line;
    EXPECT_EQ(crashed.output().read_line(line, Clock::now() + 10s), PipeReader::Status::closed);
    const std::optional<subprocess::Ending> ending = crashed.wait_for(10s);
    ASSERT_TRUE(ending.has_value());
    EXPECT_EQ(ending->describe(), "killed by signal 11 (Segmentation fault)");
    EXPECT_FALSE(crashed.write("too late\n")) << "a write to a worker that is gone";

    ChildProcess missing =
        ChildProcess::spawn({"/nonexistent/gaugeview", "worker"}, {.errors = Stream::pipe()});
    EXPECT_EQ(missing.errors().read_to_end(), "cannot run /nonexistent/gaugeview\n");
    EXPECT_EQ(missing.wait().describe(), "exited with status 127");
}

TEST(SpawnedProgram, KeepsNoDescriptorOfOursWhenAsked) {
    const int ours = ::dup(STDERR_FILENO);  // without close-on-exec
    ASSERT_GE(ours, 3);
    const std::string probe = "test -e /proc/self/fd/" + std::to_string(ours);
    for (const bool close_other_files : {false, true}) {
        ChildProcess child =
            ChildProcess::spawn({"/bin/sh", "-c", probe}, {.close_other_files = close_other_files});
        EXPECT_EQ(child.wait().status, close_other_files ? 1 : 0) << close_other_files;
    }
    ::close(ours);
}

// Whether a process has ended: there is no such process, or only its exit status waits to be collected.
bool ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const std::size_t name_end = line.rfind(')');
    return name_end != std::string::npos && line.compare(name_end, 4, ") Z ") == 0;
}

// Waits for a condition, with a bound that only a hang reaches.
template <class Condition>
bool eventually(Condition condition) {
    const auto give_up = Clock::now() + 60s;
    while (!condition()) {
        if (Clock::now() > give_up) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// How the parent in the test below starts its child and ends.
enum class Start { main_thread, thread_that_ends };
enum class End { killed, crashes, exits };

// A parent that starts a child that would run for ten minutes, says the child's process id, and ends as
// told once it reads a line. A child started from a thread shows that it outlives that thread: after the
// thread is gone from the system, it still answers a line.
int parent_of_a_long_child(Start start, End end) {
    std::optional<ChildProcess> child;
    if (start == Start::thread_that_ends) {
        pid_t thread_id = 0;
        std::thread starter([&] {
            thread_id = ::gettid();
            child = ChildProcess::spawn({"/bin/sh", "-c", "read line; echo \"$line\"; exec sleep 600"},
                                        {.input = Stream::pipe(), .output = Stream::pipe()});
        });
        starter.join();
        const std::string task = "/proc/self/task/" + std::to_string(thread_id);
        if (!eventually([&] { return !std::filesystem::exists(task); })) return 3;
        std::string line;
        if (!child->write("still here\n") ||
            child->output().read_line(line, Clock::now() + 60s) != PipeReader::Status::ready ||
            line != "still here")
            return 4;
    } else {
        child = ChildProcess::spawn({"sleep", "600"});
    }
    std::cout << child->pid() << std::endl;
    std::string line;
    std::getline(std::cin, line);
    if (end == End::crashes) ::raise(SIGSEGV);
    if (end == End::exits) std::_Exit(0);  // without the owner's goodbye: no destructor kills the child
    for (;;) ::pause();
}

TEST(ChildProcess, EndsWithItsParentHoweverTheParentEnds) {
    struct Case {
        const char* what;
        Start start;
        End end;
        const char* ending;  // the parent's
    };
    const Case cases[] = {
        {"the parent killed", Start::main_thread, End::killed, "killed by signal 9 (Killed)"},
        {"the parent crashed", Start::main_thread, End::crashes, "killed by signal 11 (Segmentation fault)"},
        {"the parent exited", Start::main_thread, End::exits, "exited with status 0"},
        {"the parent killed, the child started from a thread that ended", Start::thread_that_ends,
         End::killed, "killed by signal 9 (Killed)"},
    };
    for (const Case& c : cases) {
        ChildProcess parent = ChildProcess::fork([&] { return parent_of_a_long_child(c.start, c.end); },
                                                 {.input = Stream::pipe(),
                                                  .output = Stream::pipe(),
                                                  .errors = Stream::null(),
                                                  .no_core_file = true});
        std::string line;
        ASSERT_EQ(parent.output().read_line(line, Clock::now() + 60s), PipeReader::Status::ready)
            << c.what << ": the parent " << parent.wait().describe()
            << " (3: the thread did not end, 4: the child ended with the thread)";
        const pid_t child = std::stoi(line);
        EXPECT_FALSE(ended(child)) << c.what;
        if (c.end == End::killed)
            ::kill(parent.pid(), SIGKILL);
        else
            parent.write("end now\n");
        EXPECT_EQ(parent.wait().describe(), c.ending) << c.what;
        if (!eventually([&] { return ended(child); })) {
            ADD_FAILURE() << c.what << ": the child outlived its parent";
            ::kill(child, SIGKILL);
        }
    }
}

}  // namespace
