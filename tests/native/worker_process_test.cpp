// The worker as a real child process: what the server reads from it, and how each way of losing it is said.
// Small shell scripts stand in for the i386 gaugeview.
#include "worker_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace {

using workbench::WorkerLost;
using workbench::WorkerProcess;
using namespace std::chrono_literals;

constexpr auto WAIT = 10s;     // for what a script writes at once
constexpr auto SHORT = 200ms;  // for what it never writes

std::vector<std::string> script(const std::string& text) {
    return {"/bin/sh", "-c", text};
}

// The message of the WorkerLost that `action` throws.
std::string lost(const std::function<void()>& action) {
    try {
        action();
    } catch (const WorkerLost& error) {
        return error.what();
    }
    return "(nothing thrown)";
}

class WorkerProcessTest : public ::testing::Test {
  protected:
    // A worker that is gone closes its standard input: writing to it fails instead of ending the test.
    void SetUp() override { ::signal(SIGPIPE, SIG_IGN); }
};

TEST_F(WorkerProcessTest, LinesAndBytesComeInOrderAndAWorkerThatExitsSaysWithWhichStatus) {
    WorkerProcess worker(script("printf 'hello\\nabcdef'; read command; echo \"got $command\"; exit 3"),
                         "test worker: ");
    EXPECT_EQ(worker.read_line(WAIT), "hello");
    std::string bytes;
    worker.read_bytes(6, bytes, WAIT);
    EXPECT_EQ(bytes, "abcdef");
    worker.send("update");
    EXPECT_EQ(worker.read_line(WAIT), "got update");
    EXPECT_EQ(lost([&] { worker.read_line(WAIT); }), "the worker ended: exited with status 3");
    EXPECT_EQ(lost([&] { worker.send("update"); }), "the worker stopped reading: exited with status 3");
    EXPECT_EQ(worker.end(), "exited with status 3");
}

TEST_F(WorkerProcessTest, AWorkerThatDoesNotAnswerInTimeIsStoppedByTheServer) {
    WorkerProcess worker(script("printf 'half a pict'; exec sleep 60"), "test worker: ");
    EXPECT_EQ(lost([&] { worker.read_line(SHORT); }), "the worker did not answer within 0.20 s");
    std::string bytes;
    EXPECT_EQ(lost([&] { worker.read_bytes(100, bytes, SHORT); }),
              "the worker stopped in the middle of a picture");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(worker.end(), "stopped by the server");
    EXPECT_LT(std::chrono::steady_clock::now() - start, WAIT);
    EXPECT_EQ(worker.end(), "stopped by the server");  // once ended, it stays so
}

TEST_F(WorkerProcessTest, AWorkerKilledByAnotherSignalKeepsItsLastWords) {
    WorkerProcess worker(script("echo 'first words' >&2; echo 'last words' >&2; printf 'ready\\n'; "
                                "read command; kill -ABRT $$"),
                         "test worker: ");
    EXPECT_EQ(worker.read_line(WAIT), "ready");
    worker.send("update");
    EXPECT_EQ(lost([&] { worker.read_line(WAIT); }), "the worker ended: killed by signal 6 (Aborted)");
    EXPECT_EQ(worker.end(), "killed by signal 6 (Aborted)");
    EXPECT_EQ(worker.last_words(), "first words\nlast words");
}

TEST_F(WorkerProcessTest, AProgramThatCannotBeRunSaysSo) {
    WorkerProcess worker({"/nonexistent/gaugeview", "worker"}, "test worker: ");
    EXPECT_EQ(lost([&] { worker.read_line(WAIT); }), "the worker ended: exited with status 127");
    worker.end();
    EXPECT_EQ(worker.last_words(), "cannot run /nonexistent/gaugeview");
}

}  // namespace
