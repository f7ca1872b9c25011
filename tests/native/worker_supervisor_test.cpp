// Starting, restarting and giving up on the gauges' worker: with fakes and a clock the test moves by hand,
// and once with a real child process.
#include "worker_supervisor.h"

#include <gtest/gtest.h>

#include "fake_worker.h"
#include "worker_process.h"

namespace {

using workbench::WorkerLost;
using workbench::WorkerProcess;
using workbench::WorkerSupervisor;
using workbench::testing::FakeWorker;
using workbench::testing::WorkerTranscript;
using namespace std::chrono_literals;
using Time = std::chrono::steady_clock::time_point;

constexpr auto WAIT = 10s;  // no fake waits; a real child answers at once

// A fake that starts with one window and answers every command with a tick; `dies_at` makes a command it
// dies at.
WorkerSupervisor::Launch fakes(std::shared_ptr<WorkerTranscript> transcript, std::string dies_at = "") {
    return [transcript, dies_at] {
        return std::make_unique<FakeWorker>(
            "window\tWindow00\tMain\n",
            [dies_at](const std::string& command) -> std::string {
                if (!dies_at.empty() && command.starts_with(dies_at)) throw WorkerLost("the worker ended");
                return "tick\t1\n";
            },
            transcript);
    };
}

// Starts a worker that is lost at once, as the workbench's clock does; returns what the page is told.
std::string start_and_lose(WorkerSupervisor& supervisor) {
    try {
        supervisor.start(WAIT);
        supervisor.update(WAIT);
        ADD_FAILURE() << "the worker was not lost";
        return {};
    } catch (const WorkerLost& error) {
        return supervisor.lose(error.what());
    }
}

TEST(WorkerSupervisor, AWorkerIsStartedAndCarriesTheUpdates) {
    auto transcript = std::make_shared<WorkerTranscript>();
    WorkerSupervisor supervisor(fakes(transcript));
    EXPECT_EQ(supervisor.health().status, "starting");
    const auto start = supervisor.start(WAIT);
    EXPECT_EQ(start.windows.size(), 1u);
    EXPECT_EQ(supervisor.health().status, "running");
    supervisor.configure({"set\t773\t1", "light\tnight"}, WAIT);
    EXPECT_EQ(supervisor.update(WAIT).tick, 1);
    const auto clicked = supervisor.command("click\t0\t1\t2", WAIT);
    ASSERT_TRUE(clicked);
    EXPECT_EQ(clicked->tick, 1);
    supervisor.stop();
    EXPECT_EQ(transcript->sent(),
              (std::vector<std::string>{"set\t773\t1", "light\tnight", "update", "click\t0\t1\t2", "quit"}));
    // With no worker, a command of the page's is not sent.
    EXPECT_FALSE(supervisor.command("hover\t0\t1\t2", WAIT));
}

TEST(WorkerSupervisor, ItGivesUpAfterRepeatedQuickFailuresUntilAskedOrThePanelIsLoadedAgain) {
    Time now{};
    auto transcript = std::make_shared<WorkerTranscript>();
    WorkerSupervisor supervisor(fakes(transcript, "update"), [&] { return now; });
    for (int failure = 1; failure < WorkerSupervisor::FAILURES_BEFORE_GIVING_UP; ++failure) {
        const std::string said = start_and_lose(supervisor);
        EXPECT_EQ(
            said,
            "The gauges' worker stopped: the worker ended (exited with status 1). It is being restarted; the "
            "gauges start afresh with the settings made so far.");
        EXPECT_EQ(supervisor.health().status, "restarting");
        EXPECT_FALSE(supervisor.gave_up());
        now += 1s;
    }
    EXPECT_EQ(start_and_lose(supervisor),
              "The gauges' worker stopped: the worker ended (exited with status 1). It failed 4 times in a "
              "row, so it "
              "is not started again.");
    EXPECT_TRUE(supervisor.gave_up());
    EXPECT_EQ(supervisor.health().status, "failed");
    EXPECT_EQ(supervisor.health().restarts, 4);
    EXPECT_EQ(transcript->started, 4);

    // The page asks for another try: the count starts afresh, as it does after a change of the panel's files.
    EXPECT_TRUE(supervisor.retry());
    EXPECT_FALSE(supervisor.gave_up());
    EXPECT_EQ(supervisor.health().status, "starting");
    EXPECT_EQ(supervisor.health().message, "");
    EXPECT_FALSE(supervisor.retry());  // only a supervisor that gave up tries again
    for (int failure = 1; failure < WorkerSupervisor::FAILURES_BEFORE_GIVING_UP; ++failure)
        start_and_lose(supervisor);
    EXPECT_FALSE(supervisor.gave_up());
    start_and_lose(supervisor);
    EXPECT_TRUE(supervisor.gave_up());
    EXPECT_EQ(supervisor.health().restarts, 8);

    // A change of the panel's files: the count starts afresh.
    supervisor.reload();
    EXPECT_FALSE(supervisor.gave_up());
    EXPECT_EQ(supervisor.health().status, "starting");
    EXPECT_EQ(supervisor.health().message, "");
    EXPECT_EQ(supervisor.health().reloads, 1);
    for (int failure = 1; failure < WorkerSupervisor::FAILURES_BEFORE_GIVING_UP; ++failure)
        start_and_lose(supervisor);
    EXPECT_FALSE(supervisor.gave_up());
    start_and_lose(supervisor);
    EXPECT_TRUE(supervisor.gave_up());
}

TEST(WorkerSupervisor, AWorkerThatRanWellForgetsTheFailuresBeforeIt) {
    Time now{};
    bool dies = true;
    WorkerSupervisor supervisor(
        [&] {
            return std::make_unique<FakeWorker>("", [&](const std::string&) -> std::string {
                if (dies) throw WorkerLost("the worker ended");
                return "tick\t1\n";
            });
        },
        [&] { return now; });
    for (int failure = 1; failure < WorkerSupervisor::FAILURES_BEFORE_GIVING_UP; ++failure)
        start_and_lose(supervisor);
    // This one runs its updates for longer than a quick failure lasts, then is lost.
    dies = false;
    supervisor.start(WAIT);
    supervisor.update(WAIT);
    now += WorkerSupervisor::RUN_THAT_COUNTS_AS_GOOD + 1s;
    supervisor.update(WAIT);
    EXPECT_NE(supervisor.lose("the worker ended").find("It is being restarted"), std::string::npos);
    dies = true;
    for (int failure = 2; failure < WorkerSupervisor::FAILURES_BEFORE_GIVING_UP; ++failure)
        start_and_lose(supervisor);
    EXPECT_FALSE(supervisor.gave_up());
    start_and_lose(supervisor);
    EXPECT_TRUE(supervisor.gave_up());
}

TEST(WorkerSupervisor, AWorkerThatCannotBeStartedCountsAsAFailure) {
    int launches = 0;
    WorkerSupervisor supervisor([&]() -> std::unique_ptr<workbench::WorkerChannel> {
        ++launches;
        throw WorkerLost("cannot start the worker: no such file");
    });
    for (int failure = 1; failure <= WorkerSupervisor::FAILURES_BEFORE_GIVING_UP; ++failure) {
        try {
            supervisor.start(WAIT);
            ADD_FAILURE() << "started";
        } catch (const WorkerLost& error) {
            const std::string said = supervisor.lose(error.what());
            EXPECT_TRUE(
                said.starts_with("The gauges' worker stopped: cannot start the worker: no such file. "))
                << said;
        }
    }
    EXPECT_EQ(launches, 4);
    EXPECT_TRUE(supervisor.gave_up());
}

TEST(WorkerSupervisor, AWorkerLostAtAPageCommandIsReportedByTheNextUpdate) {
    auto transcript = std::make_shared<WorkerTranscript>();
    WorkerSupervisor supervisor(fakes(transcript, "click"));
    supervisor.start(WAIT);
    EXPECT_THROW(supervisor.command("click\t1\t5\t5", WAIT, "at a click on \"hang\" (line 3): "), WorkerLost);
    // Until the clock takes it up, the worker counts as not running for the page.
    EXPECT_FALSE(supervisor.command("hover\t1\t5\t5", WAIT));
    try {
        supervisor.update(WAIT);
        ADD_FAILURE() << "the update went through";
    } catch (const WorkerLost& error) {
        EXPECT_STREQ(error.what(), "at a click on \"hang\" (line 3): the worker ended");
        EXPECT_EQ(supervisor.lose(error.what()),
                  "The gauges' worker stopped: at a click on \"hang\" (line 3): the worker ended (exited "
                  "with status "
                  "1). It is being restarted; the gauges start afresh with the settings made so far.");
    }
    EXPECT_EQ(transcript->sent(), (std::vector<std::string>{"click\t1\t5\t5"}));
}

// The supervisor over a real child: a small shell script that answers at start, then dies of a signal
// at the first update after a word on its standard error.
TEST(WorkerSupervisor, ARealWorkerThatCrashesIsReportedWithHowItEndedAndItsLastWords) {
    const std::vector<std::string> script = {
        "/bin/sh", "-c",
        "printf 'window\\tWindow00\\tMain\\ndone\\n'; read command; echo \"$command: the gauge broke\" >&2; "
        "kill -SEGV $$"};
    WorkerSupervisor supervisor([&] { return std::make_unique<WorkerProcess>(script, "test worker: "); });
    EXPECT_EQ(supervisor.start(WAIT).windows.size(), 1u);
    try {
        supervisor.update(WAIT);
        ADD_FAILURE() << "the update went through";
    } catch (const WorkerLost& error) {
        const std::string said = supervisor.lose(error.what());
        EXPECT_TRUE(said.starts_with("The gauges' worker stopped: the worker ended: killed by signal 11"))
            << said;
        EXPECT_TRUE(
            said.ends_with("It is being restarted; the gauges start afresh with the settings made so far.\n"
                           "Its last words:\nupdate: the gauge broke"))
            << said;
    }
}

// What a real worker writes on its standard error reaches the terminal once a line behind the prefix (its own
// lines carry it already), escaped and cut as the server says everything from files.
TEST(WorkerSupervisor, AWorkersWordsReachTheTerminalEscapedAndWithOnePrefix) {
    const std::vector<std::string> script = {
        "/bin/sh", "-c",
        "printf 'test worker: panel.cfg: no such panel configuration\\n\\033[31mred\\n' >&2; "
        "printf '%5000s\\n' x >&2; exit 1"};
    ::testing::internal::CaptureStderr();
    {
        WorkerProcess worker(script, "test worker: ");
        EXPECT_THROW(worker.read_line(WAIT), WorkerLost);
        worker.end();
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(
        said.starts_with("test worker: panel.cfg: no such panel configuration\n"
                         "test worker: \\x1B[31mred\n"
                         "test worker:      "))
        << said;
    EXPECT_TRUE(said.ends_with("…\n")) << said;
    EXPECT_LT(said.size(), 600u);
}

}  // namespace
