// What the page sees of the panel: key events folded into counting entries, the settings a restarted worker
// gets, and the click sounds found in the simulator's folder and nowhere else.
#include "panel_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>

namespace {

using workbench::GaugePlace;
using workbench::KeySent;
using workbench::PanelState;
using workbench::WorkerAnswer;
namespace fs = std::filesystem;

WorkerAnswer panel_start() {
    WorkerAnswer start;
    start.windows = {{"Window00", "Main"}};
    start.gauges = {GaugePlace{.line = 4, .title = "dme1"}, GaugePlace{.line = 5, .title = "dme1vol"}};
    start.errors = {{7, "no module nosuch.gau"}};
    start.vars = {{"oat_on", 0, 0}};
    start.tokens = {{31, 0}};
    return start;
}

// An update's answer that holds only its tick and the key events sent during it. Every other list
// stays empty.
WorkerAnswer step(std::int64_t tick, std::vector<KeySent> keys = {}) {
    WorkerAnswer answer;
    answer.tick = tick;
    answer.keys = std::move(keys);
    return answer;
}

// Sends of the same gauge, event and value on consecutive ticks fold into one entry. A tick
// without the send, or a different value, begins a new entry.
TEST(PanelState, AKeyEventSentAtEveryUpdateIsOneEntryThatCounts) {
    std::ostringstream log;
    PanelState panel("panel.cfg", "/nonexistent", 18, log);
    WorkerAnswer start = panel_start();
    // With true, the start's errors go to the log as "gaugeview: file:line: text". The tests that
    // pass false expect an empty log.
    panel.take_start(start, true);
    EXPECT_EQ(log.str(), "gaugeview: panel.cfg:7: no module nosuch.gau\n");

    const KeySent off{.gauge = 1, .event = 65834, .value = 0};
    for (std::int64_t tick = 10; tick <= 12; ++tick) {
        WorkerAnswer answer = step(tick, {off});
        // Each step's answer holds the one entry, id 1, with its count so far: tick 10 gives 1 and
        // tick 12 gives 3, hence tick - 9.
        const auto sent = panel.take_step(answer)["keys"];
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]["id"], 1);
        EXPECT_EQ(sent[0]["count"], tick - 9);
    }
    // Tick 13 sent nothing, so this send opens a second entry starting at 14 instead of taking the
    // first entry's count to 4.
    WorkerAnswer after_a_gap = step(14, {off});
    panel.take_step(after_a_gap);
    // Same gauge and event but value 1 makes a third entry, so the value is part of what folds.
    WorkerAnswer other_value = step(15, {{.gauge = 1, .event = 65834, .value = 1}});
    panel.take_step(other_value);
    // json() holds every entry made so far, in the order they began. The first keeps its first and
    // last ticks and the title of gauge 1.
    const auto keys = panel.json()["keys"];
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0]["count"], 3);
    EXPECT_EQ(keys[0]["first"], 10);
    EXPECT_EQ(keys[0]["last"], 12);
    EXPECT_EQ(keys[0]["title"], "dme1vol");
    EXPECT_EQ(keys[1]["first"], 14);
    EXPECT_EQ(keys[2]["value"], 1);
}

// settings() lists the accepted settings as tab-separated commands. Refused calls return their
// reason and add nothing, so neither token 0, the infinite tick nor the rate of 0.5 appears.
TEST(PanelState, ARestartedWorkerGetsTheSettingsMadeSoFar) {
    std::ostringstream log;
    PanelState panel("panel.cfg", "/nonexistent", 18, log);
    WorkerAnswer start = panel_start();
    panel.take_start(start, false);
    EXPECT_EQ(log.str(), "");
    EXPECT_EQ(panel.set_token(61, 120.5), "");
    EXPECT_EQ(panel.set_token(0, 1), "host variables are numbered from 1");
    EXPECT_EQ(panel.set_token(1, std::numeric_limits<double>::infinity()),
              "the tick counter takes a whole number from 0 to 4294967295");
    EXPECT_EQ(panel.set_var("oat_on", 1), "");
    // The name is checked against the variables the last start registered: oat_on was in
    // start.vars, and vsi_on was not.
    EXPECT_EQ(panel.set_var("vsi_on", 1), "no gauge registered a named variable \"vsi_on\"");
    EXPECT_EQ(panel.set_rate(0.5), "the rate must lie between 1 and 100 updates a second");
    // This comes back in settings() as "light\tnight".
    panel.set_light(true);
    WorkerAnswer ticked = step(7);
    // The tick counter, token 1, is replayed last with the tick of the latest step, 7, not with a
    // value set by hand.
    panel.take_step(ticked);
    // The avionics power starts on, as the host holds it.
    EXPECT_EQ(panel.settings(), (std::vector<std::string>{"set\t61\t120.5", "set\t773\t1", "var\toat_on\t1",
                                                          "light\tnight", "set\t1\t7"}));
    // A panel loaded again without the gauge that registered oat_on: its setting is kept, not sent.
    WorkerAnswer without = panel_start();
    // With no variables registered, the var line drops out, so the light line moves from fourth
    // place to third.
    without.vars.clear();
    panel.take_start(without, false);
    EXPECT_EQ(panel.settings()[2], "light\tnight");
}

// root sits inside work, and outside.wav sits in work itself, one level above root. A path that
// climbs out of root therefore finds a real file and must still be refused. The pid keeps
// concurrent runs apart.
TEST(PanelState, ClickSoundsAreFoundInTheSimulatorsFolderWithoutRegardToCaseAndNowhereElse) {
    const fs::path work = fs::temp_directory_path() / ("workbench-sounds-" + std::to_string(::getpid()));
    const fs::path root = work / "simulator";
    fs::create_directories(root / "Sound");
    std::ofstream(root / "Sound" / "K80tinytog.wav") << "RIFF";
    std::ofstream(work / "outside.wav") << "RIFF";
    std::ostringstream log;
    PanelState panel("panel.cfg", root, 18, log);
    WorkerAnswer start = panel_start();
    panel.take_start(start, false);

    WorkerAnswer played = step(1);
    // Two spellings of one file that differ in the case of the name and of the folder. Both are
    // matched to the name on disk, so the URL carries that name with forward slashes, while path
    // keeps the worker's own spelling.
    played.sounds = {{0, "sound\\k80TINYTOG.WAV"}, {0, "Sound\\K80tinytog.wav"}};
    const auto sounds = panel.take_step(played)["sounds"];
    ASSERT_EQ(sounds.size(), 2u);
    EXPECT_EQ(sounds[0]["url"], "/Sound/K80tinytog.wav");
    EXPECT_EQ(sounds[0]["path"], "sound\\k80TINYTOG.WAV");
    // sound_file takes the URL back to the file under root.
    EXPECT_EQ(panel.sound_file("/Sound/K80tinytog.wav"), root / "Sound" / "K80tinytog.wav");

    // The paths are a parent step, a Unix absolute path, a drive letter, a climb out after
    // entering Sound, the folder with and without a trailing backslash, a file that is not there,
    // and an empty path. Each gets the same reason.
    for (const std::string path :
         {"..\\outside.wav", "/etc/passwd", "C:\\outside.wav", "Sound\\..\\..\\outside.wav", "Sound\\",
          "Sound", "Sound\\missing.wav", ""}) {
        WorkerAnswer outside = step(2);
        outside.sounds = {{0, path}};
        const std::string why =
            "the click sound \"" + path + "\" is not in " + root.string() + ", so the clicks are silent";
        // The page lists the sound with why it is not played, and its notes say it once.
        const auto sounds = panel.take_step(outside)["sounds"];
        ASSERT_EQ(sounds.size(), 1u) << path;
        EXPECT_EQ(sounds[0]["url"], "") << path;
        EXPECT_EQ(sounds[0]["missing"], why) << path;
        // The same sound once more: the last notice is still this reason, and the count below
        // shows nothing was added.
        panel.take_step(outside);
        EXPECT_EQ(panel.json()["notices"].back(), why);
    }
    // Eight paths give eight notices, so the repeat of each step added none.
    EXPECT_EQ(panel.json()["notices"].size(), 8u);
    // Neither a file outside root nor a missing one is handed out by URL.
    EXPECT_FALSE(panel.sound_file("/outside.wav"));
    EXPECT_FALSE(panel.sound_file("/Sound/missing.wav"));
    // And on the terminal, once each.
    std::istringstream said(log.str());
    int lines = 0;
    for (std::string line; std::getline(said, line); ++lines)
        EXPECT_TRUE(line.starts_with("gaugeview: the click sound")) << line;
    EXPECT_EQ(lines, 8);
    fs::remove_all(work);
}

// sound_gone takes a decoded URL and looks at the disk again. It answers with the reason once the
// file is gone, or an empty string while the file is there.
TEST(PanelState, ASoundFileThatGoesAwayIsToldOnceAndLookedForAgain) {
    const fs::path root = fs::temp_directory_path() / ("workbench-gone-" + std::to_string(::getpid()));
    fs::create_directories(root / "Sound");
    // A space and '#' must be percent-encoded in a URL, as %20 and %23.
    std::ofstream(root / "Sound" / "click wav#1.wav") << "RIFF";
    std::ostringstream log;
    PanelState panel("panel.cfg", root, 18, log);
    WorkerAnswer start = panel_start();
    panel.take_start(start, false);
    WorkerAnswer played = step(1);
    played.sounds = {{0, "Sound\\click wav#1.wav"}};
    // The page is given the URL encoded; the server is asked for it decoded.
    EXPECT_EQ(panel.take_step(played)["sounds"][0]["url"], "/Sound/click%20wav%231.wav");
    EXPECT_EQ(panel.sound_gone("/Sound/click wav#1.wav"), "");

    fs::remove(root / "Sound" / "click wav#1.wav");
    const std::string why = "the click sound \"Sound\\click wav#1.wav\" is not in " + root.string() +
                            ", so the clicks are silent";
    // Once the file is gone, the reason is logged here, and the next step reports the same reason
    // without a second log line.
    EXPECT_EQ(panel.sound_gone("/Sound/click wav#1.wav"), why);
    EXPECT_FALSE(panel.sound_file("/Sound/click wav#1.wav"));
    EXPECT_EQ(panel.take_step(played)["sounds"][0]["missing"], why);
    EXPECT_EQ(log.str(), "gaugeview: " + why + "\n");
    // Back again, it plays again.
    std::ofstream(root / "Sound" / "click wav#1.wav") << "RIFF";
    // The file is looked for afresh at this step, so a file once missing plays again when it
    // returns.
    EXPECT_EQ(panel.take_step(played)["sounds"][0]["url"], "/Sound/click%20wav%231.wav");
    fs::remove_all(root);
}

// Token 1, the tick counter, takes only whole numbers from 0 to 4294967295. Every other token from
// 1 up takes any double, even an infinite one or NaN, and tokens below 1 are refused.
TEST(PanelState, TheTickCounterAndEveryValueTakeOnlyWhatTheHostHolds) {
    std::ostringstream log;
    PanelState panel("panel.cfg", "/nonexistent", 18, log);
    struct Case {
        std::int32_t token;
        double value;
        std::string wrong;
    };
    const std::string tick_range = "the tick counter takes a whole number from 0 to 4294967295";
    const Case cases[] = {
        {1, 0, ""},
        {1, 4294967295.0, ""},
        {1, 1e300, tick_range},
        {1, 4294967296.0, tick_range},
        {1, -1, tick_range},
        {1, 2.5, tick_range},
        {1, std::numeric_limits<double>::quiet_NaN(), tick_range},
        {1, std::numeric_limits<double>::infinity(), tick_range},
        {61, 1e300, ""},
        {61, -std::numeric_limits<double>::infinity(), ""},
        {350, std::numeric_limits<double>::quiet_NaN(), ""},
        {0, 1, "host variables are numbered from 1"},
        {-5, 1, "host variables are numbered from 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(panel.set_token(c.token, c.value), c.wrong) << c.token << " = " << c.value;
    // The last accepted tick, 4294967295, stands, because the refused values after it left it
    // unchanged.
    EXPECT_EQ(panel.tick(), 4294967295);
}

TEST(PanelState, KeyEventsKeepTheirGaugesTitlesWhenThePanelIsLoadedAgain) {
    std::ostringstream log;
    PanelState panel("panel.cfg", "/nonexistent", 18, log);
    WorkerAnswer start = panel_start();
    panel.take_start(start, false);
    // A key event from gauge 1, titled "dme1vol" in this start.
    WorkerAnswer sent = step(3, {{.gauge = 1, .event = 65834, .value = 0}});
    panel.take_step(sent);
    // A configuration saved empty, halfway through an edit: no gauge at all.
    WorkerAnswer empty;
    empty.errors = {{0, "no line places a gauge"}};
    // The new start lists no gauge, yet the entry still reads "dme1vol", so the title is held with
    // the entry itself.
    panel.take_start(empty, true);
    EXPECT_EQ(panel.json()["keys"][0]["title"], "dme1vol");
    // An error about the file as a whole names no line.
    EXPECT_EQ(log.str(), "gaugeview: panel.cfg: no line places a gauge\n");
}

TEST(PanelState, WhatComesFromFilesIsEscapedAndCutOnTheTerminal) {
    std::ostringstream log;
    PanelState panel("panel.cfg", "/nonexistent", 18, log);
    WorkerAnswer start = panel_start();
    // An escape sequence in a title, and an error carrying an escape sequence, a BEL and 5000
    // 'm's.
    start.gauges[0].title = "\x1b[31mred";
    start.errors = {{7, "no module \x1b]0;owned\x07" + std::string(5000, 'm') + ".gau"}};
    panel.take_start(start, true);
    WorkerAnswer stopped = step(1);
    stopped.stopped = {{0, "faulted\r"}};
    panel.take_step(stopped);
    const std::string said = log.str();
    // No raw ESC byte reaches the terminal, from either the title or the error.
    EXPECT_EQ(said.find('\x1b'), std::string::npos) << said;
    EXPECT_NE(said.find("no module \\x1B]0;owned\\x07mmm"), std::string::npos) << said;
    // The long error is cut, and its line ends in an ellipsis.
    EXPECT_NE(said.find("m…\n"), std::string::npos);
    EXPECT_NE(said.find("panel.cfg:4: \"\\x1B[31mred\" faulted\\x0D\n"), std::string::npos) << said;
    std::istringstream lines(said);
    // The bound is in bytes, three times the 240-character line, which leaves room for characters
    // such as the ellipsis that take three bytes in UTF-8.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 240u * 3);
    // The page gets the texts whole; it wraps them.
    EXPECT_EQ(panel.json()["errors"][0]["text"].get<std::string>().size(), 5000u + 24u);
}

}  // namespace

// Each known host variable's slider spans its gauge's dial in the pilot unit, and the factor takes it to
// the raw values at which the gauge stops: the raw ends below are worked out by hand from the gauges'
// own conversions (the vertical speed divided by 1.30048, the temperature times 256).
TEST(PanelState, TheSlidersSpanTheDialsAndTheFactorsGiveTheRawValuesAtTheirEnds) {
    std::ostringstream log;
    PanelState panel("panel.cfg", "/nonexistent", 18, log);
    WorkerAnswer start = panel_start();
    // Token 9999 matches no known gauge, so its slider stays in raw host units with no pilot unit.
    start.tokens = {{61, 0}, {65, 0}, {350, 0}, {31, 0}, {773, 0}, {9999, 0}};
    panel.take_start(start, false);
    struct Case {
        std::int32_t token;
        const char* pilot_unit;
        double raw_low, raw_high;
    };
    const Case cases[] = {
        {61, "kt", 0, 260},
        {65, "ft/min", -7802.88, 7802.88},
        {350, "\u00b0C", -0.234375, 0.234375},
        {31, "NM", -1, 200},
        {773, "on/off", 0, 1},
        {9999, "", -1000, 1000},  // unknown: raw
    };
    // Each token is found by its id, so the order of the list is not relied on.
    const auto tokens = panel.json()["tokens"];
    for (const Case& c : cases) {
        const auto token =
            std::find_if(tokens.begin(), tokens.end(), [&](const auto& t) { return t["id"] == c.token; });
        ASSERT_NE(token, tokens.end()) << c.token;
        EXPECT_EQ((*token)["pilotUnit"], c.pilot_unit) << c.token;
        const double factor = (*token)["hostPerPilot"];
        // Each slider end times hostPerPilot must give the raw end. For 65, the factor 1.30048
        // takes 6000 ft/min to 7802.88, and for 350, a factor of 1/256 takes 60 °C to 0.234375.
        EXPECT_NEAR((*token)["min"].get<double>() * factor, c.raw_low, 1e-9) << c.token;
        EXPECT_NEAR((*token)["max"].get<double>() * factor, c.raw_high, 1e-9) << c.token;
    }
}
