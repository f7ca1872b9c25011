// The workbench's clock driven pass by pass through turn(), as the page's own copy of the workbench is driven
// where there are no threads: no start(), a fake worker, and the waits turn() asks for checked against the
// rate. The rate is one update a second throughout, so that half a period (500 ms) separates a wait that
// was brought forward from one that was not.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "fake_worker.h"
#include "workbench.h"

namespace {

using namespace std::chrono_literals;
using workbench::WorkerLost;
using workbench::WorkerStart;
using workbench::testing::FakeWorker;
using workbench::testing::WorkerTranscript;
namespace fs = std::filesystem;

constexpr auto PERIOD = 1000ms;

class ClockByTurns : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("workbench-clock-" + std::to_string(::getpid()));
        fs::create_directories(folder_ / "Gauges");
        std::ofstream(folder_ / "panel.cfg", std::ios::binary) << CONFIG;
    }
    void TearDown() override {
        bench_.reset();
        fs::remove_all(folder_);
    }

    // The workbench on the folder's panel, its worker a fake whose one gauge counts its updates; a worker
    // that `dies` ends at its first update.
    workbench::Workbench& bench(bool dies = false) {
        auto ticks = std::make_shared<std::int64_t>(0);
        workbench::StartWorker start = [this, ticks, dies](const WorkerStart& start) {
            std::ifstream file(start.config, std::ios::binary);
            std::ostringstream bytes;
            bytes << file.rdbuf();
            starts_.push_back({start.palette, bytes.str()});
            const bool dying = dies && starts_.size() == 1;
            return std::make_unique<FakeWorker>(
                "window\tWindow00\tMain\ngauge\t0\t3\tWindow00\t10\t20\t30\t40\t30\t40\tairtemp\tTemp\n",
                [ticks, dying](const std::string& command) -> std::string {
                    if (command == "update") {
                        if (dying) throw WorkerLost("the worker ended");
                        return "tick\t" + std::to_string(++*ticks) + "\n";
                    }
                    if (command.starts_with("click"))
                        return "tick\t" + std::to_string(*ticks) + "\nclicked\t1\n";
                    return "";
                },
                transcript_);
        };
        bench_ = std::make_unique<workbench::Workbench>(
            workbench::Options{.config_path = (folder_ / "panel.cfg").string(),
                               .gauges_dir = (folder_ / "Gauges").string(),
                               .root_dir = folder_.string(),
                               .rate = 1},
            start, log_);
        return *bench_;
    }

    long updates() const { return std::ranges::count(transcript_->sent(), std::string("update")); }
    nlohmann::json state() const { return nlohmann::json::parse(bench_->state_json()); }

    static constexpr const char* CONFIG =
        "[Window00]\nsize_mm=100,100\ngauge00=airtemp!Temp, 10, 20, 30, 40\n";
    fs::path folder_;
    std::ostringstream log_;
    std::shared_ptr<WorkerTranscript> transcript_ = std::make_shared<WorkerTranscript>();
    std::vector<std::pair<bool, std::string>> starts_;  // each worker started: palette asked, configuration
    std::unique_ptr<workbench::Workbench> bench_;
};

TEST_F(ClockByTurns, TheFirstTurnStartsTheWorkerAndUpdatesThenWaitsOutThePeriod) {
    workbench::Workbench& clock = bench();
    const auto wait = clock.turn();
    ASSERT_EQ(starts_.size(), 1u);
    EXPECT_TRUE(starts_[0].first) << "the first worker lists the palette";
    EXPECT_EQ(starts_[0].second, CONFIG) << "the worker runs the working copy";
    EXPECT_EQ(updates(), 1);
    EXPECT_GT(wait, PERIOD / 2);
    EXPECT_LE(wait, PERIOD);

    // A turn before the update is due makes none, and asks to be called when it is.
    const auto again = clock.turn();
    EXPECT_EQ(updates(), 1);
    EXPECT_GT(again, 0ms);
    EXPECT_LE(again, wait);

    std::uint64_t after = 0;
    const std::string events = clock.events_after(after, 0ms);
    EXPECT_NE(events.find("event: frame\n"), std::string::npos) << events;
    EXPECT_NE(events.find("\"tick\":1"), std::string::npos) << events;
    EXPECT_EQ(clock.events_after(after, 0ms), "") << "nothing new without another turn";
}

TEST_F(ClockByTurns, APausedClockUpdatesOnlyForStepsOneATurnAndRunsOnAtOnce) {
    workbench::Workbench& clock = bench();
    clock.turn();
    ASSERT_EQ(clock.clock("pause", 0), "");
    EXPECT_GT(clock.turn(), 0ms);
    EXPECT_EQ(updates(), 1);

    ASSERT_EQ(clock.clock("step", 2), "");
    EXPECT_EQ(state()["stepsWaiting"], 2);
    EXPECT_EQ(clock.turn(), 0ms) << "steps follow one another at once";
    EXPECT_EQ(clock.turn(), 0ms);
    EXPECT_EQ(updates(), 3);
    EXPECT_GT(clock.turn(), 0ms) << "the steps are made";
    EXPECT_EQ(updates(), 3);
    EXPECT_EQ(state()["tick"], 3);
    EXPECT_EQ(state()["paused"], true);
    EXPECT_EQ(state()["stepsWaiting"], 0);

    // Run again, the clock updates at once, not a period after the last step.
    ASSERT_EQ(clock.clock("run", 0), "");
    EXPECT_GT(clock.turn(), PERIOD / 2);
    EXPECT_EQ(updates(), 4);
    EXPECT_EQ(state()["paused"], false);
}

TEST_F(ClockByTurns, AClickBringsTheNextUpdateToHalfAPeriodAfterTheLastBeganAndTheRateGoesOnFromThere) {
    workbench::Workbench& clock = bench();
    clock.turn();
    const auto answer = clock.click(0, 5, 5);
    ASSERT_EQ(answer.error, "");
    EXPECT_TRUE(answer.handled);
    const auto forward = clock.turn();
    EXPECT_EQ(updates(), 1) << "never sooner than half a period after the last update began";
    EXPECT_LE(forward, PERIOD / 2);

    std::this_thread::sleep_for(forward);
    const auto after_click = clock.turn();
    EXPECT_EQ(updates(), 2);
    EXPECT_GT(after_click, PERIOD / 2) << "a whole period from the update the click brought forward";
}

TEST_F(ClockByTurns, AWorkerLostAtAnUpdateIsStartedAgainByTheNextTurn) {
    workbench::Workbench& clock = bench(/*dies=*/true);
    EXPECT_EQ(clock.turn(), 0ms) << "the next pass is due at once";
    EXPECT_EQ(state()["worker"]["status"], "restarting");
    EXPECT_NE(state()["worker"]["message"].get<std::string>().find("the worker ended"), std::string::npos);

    clock.turn();
    ASSERT_EQ(starts_.size(), 2u);
    EXPECT_FALSE(starts_[1].first) << "the palette is listed once";
    EXPECT_EQ(state()["worker"]["status"], "running");
    EXPECT_EQ(state()["worker"]["restarts"], 1);
    EXPECT_EQ(updates(), 2);
}

}  // namespace
