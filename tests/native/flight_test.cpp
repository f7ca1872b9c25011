// Flying the panel on the server: courses' arithmetic, the states file, held buttons' repeats, the session
// recorded as a scenario, and the workbench's clock paused and stepped with all of them, against a fake
// worker whose transcript shows exactly what the gauges were told.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "bench_states.h"
#include "fake_worker.h"
#include "held_button.h"
#include "profiles.h"
#include "session_recording.h"
#include "tools/common/worker_protocol.h"
#include "workbench.h"

namespace {

using namespace std::chrono_literals;
using workbench::BenchState;
using workbench::HeldButton;
using workbench::Profile;
using workbench::Profiles;
using workbench::testing::FakeWorker;
using workbench::testing::WorkerTranscript;
namespace fs = std::filesystem;

TEST(Courses, GiveTheirValueAtAnyTimeOfTheClock) {
    struct Case {
        const char* course;
        double seconds;
        double value;
    };
    // Worked values: ramp 180 0 30 at 10 s is 180 - 180 * 10 / 30 = 120; sine 100 50 4 at 1 s is a
    // quarter period, 100 + 50 = 150; countdown 40 120 at 600 s is 40 - 120 * 600 / 3600 = 20;
    // recorded at 15 s is halfway between 50 and 30, which is 40.
    const Case cases[] = {
        // Airspeed 0 to 180 knots in 30 s, then held there; before its start it is at its start.
        {"ramp 0 180 30", 0, 0},
        {"ramp 0 180 30", 15, 90},
        {"ramp 0 180 30", 30, 180},
        {"ramp 0 180 30", 300, 180},
        {"ramp 0 180 30", -1, 0},
        {"ramp 180 0 30", 10, 120},
        {"ramp 5 7 0", 0, 7},  // no length: at its end at once
        // Vertical speed swinging by 2000 around 0 every 20 s.
        {"sine 0 2000 20", 0, 0},
        {"sine 0 2000 20", 5, 2000},
        {"sine 0 2000 20", 15, -2000},
        {"sine 100 50 4", 1, 150},
        // 40 miles out at 120 knots: 20 after ten minutes, at the station after twenty, and no closer.
        {"countdown 40 120", 0, 40},
        {"countdown 40 120", 600, 20},
        {"countdown 40 120", 1200, 0},
        {"countdown 40 120", 1800, 0},
        // Points, linear between, held before the first and after the last.
        {"recorded 0,0 10,50 20,30", -5, 0},
        {"recorded 0,0 10,50 20,30", 5, 25},
        {"recorded 0,0 10,50 20,30", 10, 50},
        {"recorded 0,0 10,50 20,30", 15, 40},
        {"recorded 0,0 10,50 20,30", 25, 30},
        {"recorded 3,7", 0, 7},
    };
    for (const auto& [text, seconds, value] : cases) {
        Profile course;
        ASSERT_EQ(workbench::parse_profile(text, course), "") << text;
        // EXPECT_NEAR, because a sine evaluated at 15 s reaches -2000 only within floating-point
        // rounding.
        EXPECT_NEAR(course.value_at(seconds), value, 1e-9) << text << " at " << seconds << " s";
        // Its text reads back to the same course.
        Profile again;
        // The printed form is parsed again and printed again, so text() must itself be readable,
        // and printing must be stable after one round.
        ASSERT_EQ(workbench::parse_profile(course.text(), again), "") << course.text();
        EXPECT_EQ(again.text(), course.text());
    }
}

TEST(Courses, ThatCannotBeFollowedSayWhy) {
    struct Case {
        const char* text;
        const char* says;
    };
    const Case cases[] = {
        {"", "a course is ramp FROM TO SECONDS"},
        {"ramp 0 180", "expected ramp FROM TO SECONDS"},
        {"ramp 0 nan 30", "\"nan\" is not a finite number"},
        {"ramp 0 inf 30", "\"inf\" is not a finite number"},
        {"ramp 0 1 -1", "a ramp takes 0 seconds or more"},
        {"sine 0 2000 0", "a sine's period is more than 0 seconds"},
        {"countdown 40", "expected countdown DISTANCE SPEED"},
        {"recorded", "at least one point"},
        {"recorded 0,1 0,2", "in order of time"},
        {"recorded 5;2", "\"5;2\" is no point"},
        {"climb 0 1", "unknown course \"climb\""},
    };
    for (const auto& [text, says] : cases) {
        Profile course;
        // A sentinel of 99 is put in `a` before each failing parse, so the check below shows that
        // a refused text writes nothing into the course.
        course.a = 99;
        const std::string wrong = workbench::parse_profile(text, course);
        // The message is matched by substring, so it may carry more words around the part the test
        // names.
        EXPECT_NE(wrong.find(says), std::string::npos) << "\"" << text << "\" gave: " << wrong;
        EXPECT_EQ(course.a, 99) << "a course that cannot be read leaves the last one as it was";
    }
}

// Profiles advance by one update divided by the rate given at that update. 18 updates at 18 a
// second make 1.0 s, where ramp 0 180 30 stands at 6; 25 more at 10 a second add 2.5 s, giving
// 3.5.
TEST(Courses, RunOnTheClocksTimeCountedInUpdates) {
    Profiles courses;
    Profile ramp;
    ASSERT_EQ(workbench::parse_profile("ramp 0 180 30", ramp), "");
    courses.follow(61, ramp);
    // 18 updates at 18 a second are one second to the last bit; the rate then changes to 10.
    for (int i = 0; i < 18; ++i) courses.updated(18);
    EXPECT_EQ(courses.following().at(61).seconds(), 1.0);
    EXPECT_EQ(courses.values().front(), std::make_pair(61, 6.0));
    for (int i = 0; i < 25; ++i) courses.updated(10);
    // EXPECT_DOUBLE_EQ here, since a sum of tenths is not exact in binary.
    EXPECT_DOUBLE_EQ(courses.following().at(61).seconds(), 3.5);
    // stop answers true only for a token that is being followed, so a second stop is false and no
    // values are left.
    EXPECT_TRUE(courses.stop(61));
    EXPECT_FALSE(courses.stop(61));
    EXPECT_TRUE(courses.values().empty());
}

TEST(HeldButtons, RepeatFromTheFourthUpdateUntilReleasedOrHeldTooLong) {
    const auto start = std::chrono::steady_clock::now();
    HeldButton button;
    EXPECT_FALSE(button.before_update(start)) << "nothing is held before a press";
    button.press({0, 70, 270}, start);
    std::vector<bool> repeats;
    for (int update = 1; update <= 6; ++update) repeats.push_back(button.before_update(start).has_value());
    // From a press, before_update returns the place from the fourth update on, and nothing before
    // that.
    EXPECT_EQ(repeats, (std::vector<bool>{false, false, false, true, true, true}));
    button.press({0, 40, 270}, start);  // a new press starts the delay anew, at its own place
    // The loop runs to REPEAT_FROM - 1, so the next call is the first repeat whatever that
    // constant is.
    for (int update = 1; update < HeldButton::REPEAT_FROM; ++update)
        EXPECT_FALSE(button.before_update(start));
    EXPECT_EQ(button.before_update(start), (HeldButton::Place{0, 40, 270}));
    button.release();
    EXPECT_FALSE(button.held());
    EXPECT_FALSE(button.before_update(start));
    // A hold the page never ended stops by itself.
    button.press({0, 70, 270}, start);
    for (int update = 1; update < HeldButton::REPEAT_FROM; ++update) button.before_update(start);
    // The longest hold is inclusive: at exactly LONGEST_HOLD the button still repeats, and 1 ms
    // later it stops and is no longer held.
    EXPECT_TRUE(button.before_update(start + HeldButton::LONGEST_HOLD));
    EXPECT_FALSE(button.before_update(start + HeldButton::LONGEST_HOLD + 1ms));
    EXPECT_FALSE(button.held());
}

// A folder of its own for a test's files.
class Folder {
  public:
    Folder() { fs::create_directories(root); }
    ~Folder() { fs::remove_all(root); }
    // The root is named by process id, so test processes running at once keep apart, while every
    // Folder within one process has the same root.
    const fs::path root = fs::temp_directory_path() / ("workbench-flight-" + std::to_string(::getpid()));
};

std::string read(const fs::path& file) {
    // Binary mode, so the text compared is the bytes on disk, line endings included.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(StatesFile, KeepsEveryStateAndLeavesOutOnlyTheLinesItCannotRead) {
    Profile sine;
    ASSERT_EQ(workbench::parse_profile("sine 0 1000 20", sine), "");
    const std::vector<BenchState> states = {
        {.name = "climb out",
         .tick = 1200,
         .night = true,
         .tokens = {{61, 90.5}, {65, -0.1}},
         .vars = {{"asi1_on", 1}, {"vsi_on", -1}},
         .profiles = {{65, {sine, 4.5}}}},
        {.name = "parked", .tick = 0, .tokens = {{61, 0}}},
    };
    Folder folder;
    // The states file sits beside the panel's config and takes its stem: k80-panel.cfg becomes
    // k80-panel.states.
    const fs::path file = workbench::states_file_for(folder.root / "k80-panel.cfg");
    EXPECT_EQ(file.filename(), "k80-panel.states");
    ASSERT_EQ(workbench::store_states(file, states), "");
    EXPECT_FALSE(fs::exists(file.string() + ".new"))
        << "the file is written through one that takes its place";
    std::vector<std::string> problems;
    const std::vector<BenchState> back = workbench::load_states(file, problems);
    EXPECT_TRUE(problems.empty());
    ASSERT_EQ(back.size(), 2u);
    // Writing the loaded states gives the file's own bytes, so reading and writing are inverse.
    EXPECT_EQ(workbench::write_states(back), read(file)) << "what is read writes back the same";
    EXPECT_EQ(back[0].tokens.at(61), 90.5);
    EXPECT_EQ(back[0].vars.at("vsi_on"), -1);
    EXPECT_EQ(back[0].profiles.at(65).first.text(), "sine 0 1000 20");
    EXPECT_EQ(back[0].profiles.at(65).second, 4.5);

    // Damaged by hand: a bad line inside a state, a state without its end, a line outside any.
    const std::string damaged =
        "token 5 1\n"
        "state good\ntick 7\ntoken 61 abc\ntoken 350 0.25\nend\n"
        "state cut short\ntick 3\n";
    problems.clear();
    const std::vector<BenchState> kept = workbench::read_states(damaged, problems);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].name, "good");
    EXPECT_EQ(kept[0].tokens, (std::map<std::int32_t, double>{{350, 0.25}}));
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_NE(problems[0].find("line 1: \"token 5 1\" stands outside a state"), std::string::npos);
    EXPECT_NE(problems[1].find("line 4: \"token 61 abc\" cannot be read"), std::string::npos);
    EXPECT_NE(problems[2].find("\"cut short\" has no end line"), std::string::npos);

    problems.clear();
    // A missing file yields no states and no problem.
    EXPECT_TRUE(workbench::load_states(folder.root / "none.states", problems).empty());
    EXPECT_TRUE(problems.empty()) << "no file is no states";
    // Names are refused when empty, spread over two lines, padded at the start, or 61 characters
    // long; a name with commas and digits is accepted.
    EXPECT_NE(workbench::state_name_problem(""), "");
    EXPECT_NE(workbench::state_name_problem("two\nlines"), "");
    EXPECT_NE(workbench::state_name_problem(" padded"), "");
    EXPECT_NE(workbench::state_name_problem(std::string(61, 'x')), "");
    EXPECT_EQ(workbench::state_name_problem("climb out, 90 kt"), "");
}

// An answer with only shown lines and no fail text: the worker did the command.
workbench::WorkerAnswer answer_of(std::vector<std::string> shown = {}) {
    workbench::WorkerAnswer answer;
    answer.shown = std::move(shown);
    return answer;
}

// In the expected body, commands before the first update carry the tick at begin, 40. The two
// updates merge into "update 2". The click at tick 42 is preceded by the gauge it targets. The
// hover and the refused var are left out. After mark(43, 2), the next two shown answers become
// expect lines, each after its gauge line, and the third shown answer is not kept.
TEST(SessionRecordings, AreWhatTheWorkerWasToldInOrderWithTheMarksAsExpectLines) {
    workbench::SessionRecording recording;
    recording.exchanged("update", answer_of());  // before the recording began: not kept
    recording.begin("k80-panel.cfg",
                    {{.line = 3, .module = "airspeed", .title = "K80 ASI"},
                     {.line = 4, .module = "airtemp", .title = "WLM K80 Temp gauge"}},
                    40);
    recording.exchanged("set\t61\t90", answer_of());
    recording.exchanged("var\tasi1_on\t1", answer_of());
    recording.exchanged("light\tnight", answer_of());
    recording.exchanged("set\t1\t40", answer_of());
    recording.exchanged("update", answer_of());
    recording.exchanged("update", answer_of());
    recording.exchanged("click\t0\t70\t270", answer_of());
    recording.exchanged("hover\t0\t70\t270", answer_of());  // shows, changes nothing
    workbench::WorkerAnswer refused;
    refused.fail = "no gauge registered \"x\"";
    recording.exchanged("var\tx\t1", refused);  // the worker did not do it
    recording.exchanged("update", answer_of());
    recording.mark(43, 2);
    recording.exchanged("shown\t0", answer_of({"value 4 = 90", "hidden 2 4 6"}));
    recording.exchanged("update", answer_of());  // the clock went on between the gauges' answers
    recording.exchanged("shown\t1", answer_of({"value 3 = 25.6"}));
    recording.exchanged("shown\t1", answer_of({"value 3 = 26"}));  // the page asked: no mark's
    recording.end();
    recording.exchanged("update", answer_of());  // after the end: not kept
    EXPECT_EQ(recording.marks(), 1);
    const std::string scenario = recording.scenario();
    // The body is everything after the first blank line; the header before it holds the Run line
    // and the list of gauges.
    const std::string body = scenario.substr(scenario.find("\n\n") + 2);
    EXPECT_EQ(body,
              "set 61=90  # at tick 40\nvar asi1_on=1  # at tick 40\nlight night  # at tick 40\n"
              "set 1=40  # at tick 40\nupdate 2\ngauge 0  # \"K80 ASI\"\nclick 70,270  # at tick 42\n"
              "update\n\n# mark 1, at tick 43\nexpect value 4 = 90\nexpect hidden 2 4 6\nupdate\n"
              "gauge 1  # \"WLM K80 Temp gauge\"\nexpect value 3 = 25.6\n");
    EXPECT_NE(scenario.find("# Run: gaugeview panel k80-panel.cfg --gauges"), std::string::npos);
    EXPECT_NE(scenario.find("# gauge 1: \"WLM K80 Temp gauge\" of airtemp.gau, line 4"), std::string::npos);
}

// A fake panel: the temperature gauge reading host variable 350 and registering "oat_on"; a click at x 1
// lands on an area that asks for repeats, anywhere else on one that does not; asked what it shows, it says
// one value line.
workbench::WorkerSupervisor::Launch fake_panel(std::shared_ptr<WorkerTranscript> transcript) {
    // Each launch makes a new fake with its own tick counter, so a restarted or relaunched worker
    // counts again from 0.
    return [transcript] {
        auto ticks = std::make_shared<std::int64_t>(0);
        return std::make_unique<FakeWorker>(
            "window\tWindow00\tMain\n"
            "gauge\t0\t2\tWindow00\t0\t0\t10\t10\t10\t10\tairtemp\tTemp\n"
            "var\toat_on\t0\t0\n"
            "token\t350\t0\n",
            [ticks](const std::string& command) -> std::string {
                // update advances the fake's tick and reports it, so the bench's tick follows the
                // worker's answers.
                if (command == "update") return "tick\t" + std::to_string(++*ticks) + "\n";
                // Setting host variable 1 sets the fake's tick; substr(6) skips "set\t1\t", so
                // "set\t1\t40" makes the tick 40.
                if (command.starts_with("set\t1\t")) *ticks = std::stoll(command.substr(6));
                // Only a click at x 1 answers that its area repeats.
                if (command.starts_with("click"))
                    return "tick\t" + std::to_string(*ticks) + "\nclicked\t1\nrepeats\t" +
                           (command.starts_with("click\t0\t1\t") ? "1" : "0") + "\n";
                // Gauge 0 shows the current tick as its value, so an expect line records the tick
                // of its mark.
                if (command == "shown\t0") return "shown\tvalue 3 = " + std::to_string(*ticks) + "\n";
                return "";
            },
            transcript);
    };
}

class FlyingTheBench : public ::testing::Test {
  protected:
    void SetUp() override {
        // The temporary stream is flushed and closed at the end of this statement, before start()
        // reads the config.
        std::ofstream(config) << "[Window00]\ngauge00=airtemp!Temp, 0, 0\n";
        start();
    }

    void start() {
        // The rate is 100 updates a second, so a course advances 0.01 s per update.
        bench = std::make_unique<workbench::Workbench>(workbench::Options{.config_path = config.string(),
                                                                          .gauges_dir = folder.root.string(),
                                                                          .root_dir = folder.root.string(),
                                                                          .rate = 100},
                                                       fake_panel(transcript), log);
        bench->start();
        ASSERT_TRUE(until([](const nlohmann::json& s) { return s["worker"]["status"] == "running"; }));
        // The clock is paused right after start and then settled, so each test begins with no
        // update in flight.
        ASSERT_EQ(bench->clock("pause", 0), "");
        settle();
    }

    nlohmann::json state() const { return nlohmann::json::parse(bench->state_json()); }

    template <class Condition>
    bool until(Condition condition) {
        // At most 1000 polls 10 ms apart, about ten seconds, before a condition counts as never
        // met.
        for (int tries = 0; tries < 1000; ++tries) {
            if (condition(state())) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Waits until the clock has made every step asked for and the worker's transcript stands still.
    void settle() {
        // No steps waiting is not enough, since the last step's commands may still be in flight;
        // the transcript must also stay the same size over a 50 ms window.
        ASSERT_TRUE(until([](const nlohmann::json& s) { return s["stepsWaiting"] == 0; }));
        std::size_t before;
        do {
            before = transcript->sent().size();
            std::this_thread::sleep_for(50ms);
        } while (transcript->sent().size() != before);
    }

    // The commands sent from now on, once the steps are made.
    std::vector<std::string> sent_after(std::size_t mark) {
        settle();
        const auto all = transcript->sent();
        // `mark` must be a size taken from this transcript earlier, or the iterator would pass the
        // end.
        return {all.begin() + static_cast<std::ptrdiff_t>(mark), all.end()};
    }

    // Commands are counted by prefix, so a prefix that ends inside a number also matches longer
    // numbers.
    static long count(const std::vector<std::string>& commands, const std::string& start) {
        return std::count_if(commands.begin(), commands.end(),
                             [&](const std::string& c) { return c.starts_with(start); });
    }

    // Members are built in this order and destroyed in reverse, so the folder exists before the
    // config path and the bench, and the bench is gone before the folder is removed.
    Folder folder;
    const fs::path config = folder.root / "k80-panel.cfg";
    std::ostringstream log;
    std::shared_ptr<WorkerTranscript> transcript = std::make_shared<WorkerTranscript>();
    std::unique_ptr<workbench::Workbench> bench;
};

TEST_F(FlyingTheBench, APausedClockMakesExactlyTheUpdatesItIsSteppedAndRunsOnWhenAsked) {
    const std::int64_t tick = state()["tick"];
    std::size_t mark = transcript->sent().size();
    // At 100 updates a second, a running clock would make about 20 updates in 200 ms; none shows
    // the pause holds.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(count(sent_after(mark), "update"), 0) << "paused, at 100 updates a second";
    EXPECT_TRUE(state()["paused"]);
    ASSERT_EQ(bench->clock("step", 1), "");
    ASSERT_EQ(bench->clock("step", 5), "");
    // Steps add up: 1 + 5 gives six updates, and the tick rises by six.
    EXPECT_EQ(count(sent_after(mark), "update"), 6);
    EXPECT_EQ(state()["tick"], tick + 6);
    // A jump is refused while paused.
    EXPECT_EQ(bench->clock("jump", 1), "the clock is paused, run or stepped");
    ASSERT_EQ(bench->clock("run", 0), "");
    // Once running, the clock must pass 20 updates beyond the paused tick.
    EXPECT_TRUE(until([&](const nlohmann::json& s) { return s["tick"] > tick + 20 && !s["paused"]; }));
}

TEST_F(FlyingTheBench, ACourseIsSentBeforeEachUpdateAndEndsWhenTheValueIsSetByHand) {
    ASSERT_EQ(bench->follow(350, "ramp 0 1 1"), "");
    // Host variable 1 is the tick counter, so it cannot follow a course, and an unreadable course
    // is refused with a message.
    EXPECT_EQ(bench->follow(1, "ramp 0 1 1"), "the tick counter follows the clock, not a course");
    EXPECT_NE(bench->follow(350, "ramp 0"), "");
    EXPECT_EQ(state()["profiles"][0]["course"], "ramp 0 1 1");
    std::size_t mark = transcript->sent().size();
    ASSERT_EQ(bench->clock("step", 50), "");
    const auto sent = sent_after(mark);
    // At 100 updates a second, the n-th update shows the ramp at (n - 1) / 100 s.
    std::vector<std::string> expected;
    for (int n = 1; n <= 50; ++n) {
        // Each step sends the course's value before its update, so update n sees (n - 1) / 100 s;
        // after 50 steps the course stands at 0.5 s.
        expected.push_back(worker_protocol::line<worker_protocol::Command::set>(350, (n - 1) / 100.0));
        expected.push_back("update");
    }
    EXPECT_EQ(sent, expected);
    EXPECT_DOUBLE_EQ(state()["profiles"][0]["seconds"].get<double>(), 0.5);

    // A value set by hand ends its course, and the next three steps send no set.
    ASSERT_EQ(bench->set_token(350, 0.25), "");
    EXPECT_TRUE(state()["profiles"].empty()) << "a value set by hand ends its course";
    mark = transcript->sent().size();
    ASSERT_EQ(bench->clock("step", 3), "");
    EXPECT_EQ(count(sent_after(mark), "set"), 0);
}

TEST_F(FlyingTheBench, AHeldButtonRepeatsOnlyWhereTheAreaAsksAndStopsWhenReleased) {
    std::size_t mark = transcript->sent().size();
    const workbench::ClickAnswer pressed = bench->press(0, 1, 5);
    EXPECT_TRUE(pressed.repeats);
    EXPECT_TRUE(state()["held"]);
    ASSERT_EQ(bench->clock("step", 10), "");
    // The press itself, then a repeat before each update from the fourth on: 7 of 10.
    EXPECT_EQ(count(sent_after(mark), "click\t0\t1\t5"), 1 + 7);
    bench->release();
    mark = transcript->sent().size();
    ASSERT_EQ(bench->clock("step", 10), "");
    EXPECT_EQ(count(sent_after(mark), "click"), 0);

    // An area without the flag is clicked once, however long the button is held.
    mark = transcript->sent().size();
    // At x 5 the area does not ask for repeats, so nothing is held and ten steps send only the
    // press's one click.
    EXPECT_FALSE(bench->press(0, 5, 5).repeats);
    EXPECT_FALSE(state()["held"]);
    ASSERT_EQ(bench->clock("step", 10), "");
    EXPECT_EQ(count(sent_after(mark), "click"), 1);
}

TEST_F(FlyingTheBench, AStateSavedForAnotherPanelLoadsWhatMatchesAndSaysWhatItLeftOut) {
    ASSERT_EQ(bench->set_token(1, 0), "");
    ASSERT_EQ(bench->set_token(350, 0.1), "");
    ASSERT_EQ(bench->set_var("oat_on", 2), "");
    ASSERT_EQ(bench->follow(350, "sine 0 0.2 10"), "");
    ASSERT_EQ(bench->clock("step", 3), "");
    settle();
    ASSERT_EQ(bench->save_state("warm"), "");
    const std::string saved = read(folder.root / "k80-panel.states");
    // Three steps give tick 3, and the course's time is 3 / 100 = 0.03 s.
    EXPECT_NE(saved.find("state warm\ntick 3\nlight day\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("var oat_on 2\nprofile 350 sine 0 0.2 10 at 0.03\nend\n"), std::string::npos)
        << saved;

    // A state from before: the airspeed gauge was on the panel then, and the temperature gauge was not.
    std::ofstream(folder.root / "k80-panel.states", std::ios::app)
        << "state with the airspeed gauge\ntick 900\nlight night\ntoken 61 120\nvar asi1_on 1\nend\n";
    // A restarted server finds both.
    bench.reset();
    start();
    EXPECT_EQ(state()["states"], (nlohmann::json{"warm", "with the airspeed gauge"}));

    std::size_t mark = transcript->sent().size();
    std::string note;
    ASSERT_EQ(bench->recall_state("with the airspeed gauge", note), "");
    // Recalling the other panel's state sends nothing for 61 or asi1_on, sets 350 and oat_on to
    // their defaults, and still takes its light and its tick of 900.
    EXPECT_EQ(note,
              "\"with the airspeed gauge\" was saved for another panel. No gauge of the panel reads host "
              "variable 61 and \"asi1_on\" now: left out. The state holds nothing for host variable 350 and "
              "\"oat_on\", which the panel has now: set to its default.");
    auto sent = sent_after(mark);
    EXPECT_EQ(count(sent, "set\t61"), 0);
    EXPECT_EQ(count(sent, "var\tasi1_on"), 0);
    EXPECT_EQ(count(sent, "set\t350\t0"), 1);
    EXPECT_EQ(count(sent, "var\toat_on\t0"), 1);
    EXPECT_EQ(count(sent, "light\tnight"), 1);
    EXPECT_EQ(state()["tick"], 900);

    mark = transcript->sent().size();
    note.clear();
    // The panel's own state loads whole: its course, oat_on at 2 and tick 3.
    ASSERT_EQ(bench->recall_state("warm", note), "");
    EXPECT_EQ(note, "") << "a state of this panel loads whole";
    EXPECT_EQ(state()["profiles"][0]["course"], "sine 0 0.2 10");
    sent = sent_after(mark);
    EXPECT_EQ(count(sent, "var\toat_on\t2"), 1);
    EXPECT_EQ(state()["tick"], 3);
    EXPECT_EQ(bench->recall_state("gone", note), "no state is saved as \"gone\"");
    ASSERT_EQ(bench->delete_state("warm"), "");
    EXPECT_EQ(state()["states"], (nlohmann::json{"with the airspeed gauge"}));
}

TEST_F(FlyingTheBench, ARecordingStartsFromAFreshWorkerAndMarksStateWhatTheGaugesShow) {
    ASSERT_EQ(bench->set_token(1, 0), "");
    ASSERT_EQ(bench->set_token(350, 0.1), "");
    const int started = transcript->started;
    // Starting a recording relaunches the worker, one more start in the transcript, and replays
    // the bench's values at tick 0.
    ASSERT_EQ(bench->record("start"), "");
    ASSERT_TRUE(until([](const nlohmann::json& s) { return s["recording"]["active"] == true; }));
    EXPECT_EQ(transcript->started, started + 1) << "the panel is loaded afresh";
    EXPECT_EQ(bench->record("mark"), "");
    ASSERT_EQ(bench->clock("step", 2), "");
    settle();
    bench->press(0, 5, 5);
    ASSERT_EQ(bench->clock("step", 1), "");
    settle();
    ASSERT_EQ(bench->record("mark"), "");
    ASSERT_EQ(bench->record("stop"), "");
    EXPECT_EQ(bench->record("mark"), "no session is being recorded");
    const std::string scenario = bench->recorded_scenario();
    const std::string body = scenario.substr(scenario.find("\n\n") + 2);
    // Mark 1 at tick 0 records value 0; two steps become "update 2"; the click comes at tick 2;
    // one more step is an update; mark 2 at tick 3 records value 3.
    EXPECT_EQ(
        body,
        "set 350=0.1  # at tick 0\nset 773=1  # at tick 0\nvar oat_on=0  # at tick 0\nlight day  # at tick "
        "0\n"
        "set 1=0  # at tick 0\n\n# mark 1, at tick 0\ngauge 0  # \"Temp\"\nexpect value 3 = 0\nupdate 2\n"
        "click 5,5  # at tick 2\nupdate\n\n# mark 2, at tick 3\nexpect value 3 = 3\n");
}

}  // namespace
