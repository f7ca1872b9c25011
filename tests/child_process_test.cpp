// The child-process runner the programs share: a function run in a forked child with its output captured and
// its ending told, and a program run as a worker is (lines to its standard input, lines and counted bytes
// back, each read with a deadline, then stopped).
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

}  // namespace
