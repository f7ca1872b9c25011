// What the page sees of the panel: key events folded into counting entries, the settings a restarted worker
// gets, and the click sounds found in the simulator's folder and nowhere else.
#include "panel_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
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

WorkerAnswer step(std::int64_t tick, std::vector<KeySent> keys = {}) {
    WorkerAnswer answer;
    answer.tick = tick;
    answer.keys = std::move(keys);
    return answer;
}

TEST(PanelState, AKeyEventSentAtEveryUpdateIsOneEntryThatCounts) {
    std::ostringstream log;
    PanelState panel("panel.cfg", "/nonexistent", 18, log);
    WorkerAnswer start = panel_start();
    panel.take_start(start, true);
    EXPECT_EQ(log.str(), "gaugeview: panel.cfg:7: no module nosuch.gau\n");

    const KeySent off{.gauge = 1, .event = 65834, .value = 0};
    for (std::int64_t tick = 10; tick <= 12; ++tick) {
        WorkerAnswer answer = step(tick, {off});
        const auto sent = panel.take_step(answer)["keys"];
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]["id"], 1);
        EXPECT_EQ(sent[0]["count"], tick - 9);
    }
    WorkerAnswer after_a_gap = step(14, {off});
    panel.take_step(after_a_gap);
    WorkerAnswer other_value = step(15, {{.gauge = 1, .event = 65834, .value = 1}});
    panel.take_step(other_value);
    const auto keys = panel.json()["keys"];
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0]["count"], 3);
    EXPECT_EQ(keys[0]["first"], 10);
    EXPECT_EQ(keys[0]["last"], 12);
    EXPECT_EQ(keys[0]["title"], "dme1vol");
    EXPECT_EQ(keys[1]["first"], 14);
    EXPECT_EQ(keys[2]["value"], 1);
}

TEST(PanelState, ARestartedWorkerGetsTheSettingsMadeSoFar) {
    std::ostringstream log;
    PanelState panel("panel.cfg", "/nonexistent", 18, log);
    WorkerAnswer start = panel_start();
    panel.take_start(start, false);
    EXPECT_EQ(log.str(), "");
    EXPECT_EQ(panel.set_token(61, 120.5), "");
    EXPECT_EQ(panel.set_token(0, 1), "host variables are numbered from 1");
    EXPECT_EQ(panel.set_token(61, std::numeric_limits<double>::infinity()),
              "the value is not a finite number");
    EXPECT_EQ(panel.set_var("oat_on", 1), "");
    EXPECT_EQ(panel.set_var("vsi_on", 1), "no gauge registered a named variable \"vsi_on\"");
    EXPECT_EQ(panel.set_rate(0.5), "the rate must lie between 1 and 100 updates a second");
    panel.set_light(true);
    WorkerAnswer ticked = step(7);
    panel.take_step(ticked);
    // The avionics power starts on, as the host holds it.
    EXPECT_EQ(panel.settings(), (std::vector<std::string>{"set\t61\t120.5", "set\t773\t1", "var\toat_on\t1",
                                                          "light\tnight", "set\t1\t7"}));
    // A panel loaded again without the gauge that registered oat_on: its setting is kept, not sent.
    WorkerAnswer without = panel_start();
    without.vars.clear();
    panel.take_start(without, false);
    EXPECT_EQ(panel.settings()[2], "light\tnight");
}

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
    played.sounds = {{0, "sound\\k80TINYTOG.WAV"}, {0, "Sound\\K80tinytog.wav"}};
    const auto sounds = panel.take_step(played)["sounds"];
    ASSERT_EQ(sounds.size(), 2u);
    EXPECT_EQ(sounds[0]["url"], "/Sound/K80tinytog.wav");
    EXPECT_EQ(sounds[0]["path"], "sound\\k80TINYTOG.WAV");
    EXPECT_EQ(panel.sound_file("/Sound/K80tinytog.wav"), root / "Sound" / "K80tinytog.wav");

    for (const std::string path :
         {"..\\outside.wav", "/etc/passwd", "C:\\outside.wav", "Sound\\..\\..\\outside.wav", "Sound\\",
          "Sound", "Sound\\missing.wav", ""}) {
        WorkerAnswer outside = step(2);
        outside.sounds = {{0, path}};
        EXPECT_TRUE(panel.take_step(outside)["sounds"].empty()) << path;
        // Told once on the terminal and on the page.
        panel.take_step(outside);
        EXPECT_EQ(panel.json()["notices"].back(), "the click sound \"" + path + "\" is not in " +
                                                      root.string() + ", so the clicks are silent");
    }
    EXPECT_EQ(panel.json()["notices"].size(), 8u);
    EXPECT_FALSE(panel.sound_file("/outside.wav"));
    EXPECT_FALSE(panel.sound_file("/Sound/missing.wav"));
    fs::remove_all(work);
}

}  // namespace
