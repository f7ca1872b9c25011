// The airspeed indicator's own: the speed bug set by clicks on the two halves of its knob, held between 50
// and 260 knots, shown by both bug needles whatever their variable holds, kept across a kill. What it shares
// with the other dials is in dials_test.cpp.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/needle.h"
#include "support.h"

using namespace gauge;
using standin::Host;

namespace {

// Drawing order of the gauge.
enum Element : std::size_t {
    BACKGROUND,
    LIT_FACE,
    NORMAL_FACE,
    LIT_NEEDLE,
    NORMAL_NEEDLE,
    LIT_BUG,
    NORMAL_BUG
};

// Pixels inside the two halves of the bug knob.
constexpr std::pair<int, int> KNOB_LEFT = {45, 270};
constexpr std::pair<int, int> KNOB_RIGHT = {72, 270};

class Airspeed : public ::testing::TestWithParam<support::Binary> {
  protected:
    Host host;
    std::unique_ptr<standin::Module> module = support::load_module(host, "airspeed", GetParam());
    standin::Gauge gauge = module->gauge("K80 ASI");

    NeedleElement& needle(Element which) { return reinterpret_cast<NeedleElement&>(gauge.element(which)); }
    // Clicks n times on a knob half, then shows the bug at the next update.
    double wind(std::pair<int, int> half, int clicks) {
        for (int i = 0; i < clicks; ++i) EXPECT_TRUE(gauge.click(half.first, half.second));
        gauge.update();
        return gauge.shown_value(NORMAL_BUG);
    }
};

TEST_P(Airspeed, KnobHalvesStepTheBugByTenAndHoldItBetween50And260) {
    gauge.install();
    gauge.update();
    EXPECT_EQ(gauge.shown_value(NORMAL_BUG), 50.0) << "at load";
    struct Case {
        std::pair<int, int> half;
        int clicks;
        double bug;
    };
    const Case cases[] = {
        {KNOB_RIGHT, 3, 80.0},   {KNOB_LEFT, 1, 70.0},   {KNOB_LEFT, 5, 50.0},    {KNOB_LEFT, 1, 50.0},
        {KNOB_RIGHT, 20, 250.0}, {KNOB_RIGHT, 1, 260.0}, {KNOB_RIGHT, 50, 260.0}, {KNOB_LEFT, 2, 240.0},
    };
    for (const auto& [half, clicks, bug] : cases) {
        EXPECT_EQ(wind(half, clicks), bug) << clicks << " clicks at " << half.first << "," << half.second;
        EXPECT_EQ(gauge.shown_value(LIT_BUG), bug);
    }
}

// The halves meet between x 59 and 60; the rows outside them, and the parent row, call nothing.
TEST_P(Airspeed, ClicksAreHitTestedAgainstTheTwoBoxes) {
    gauge.install();
    struct Case {
        int x, y;
        double bug_after;  // from 100
    };
    const Case cases[] = {
        {35, 255, 90.0},  {59, 288, 90.0},  {60, 255, 110.0}, {84, 288, 110.0},  {34, 270, 100.0},
        {85, 270, 100.0}, {60, 254, 100.0}, {60, 289, 100.0}, {150, 150, 100.0}, {0, 0, 100.0},
    };
    for (const auto& [x, y, bug_after] : cases) {
        wind(KNOB_LEFT, 30);
        wind(KNOB_RIGHT, 5);
        gauge.click(x, y);
        gauge.update();
        EXPECT_EQ(gauge.shown_value(NORMAL_BUG), bug_after) << "click at " << x << "," << y;
    }
}

// The handlers read neither the point nor the flag word: called straight, with a null point, they step the
// bug as a click does, and return 0.
TEST_P(Airspeed, HandlersIgnoreTheirArgumentsAndReturnZero) {
    gauge.install();
    const MouseRect* list = gauge.mouse_list();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[2].handler(nullptr, 0), 0);
    EXPECT_EQ(list[2].handler(nullptr, 0xFFFFFFFF), 0);
    MousePoint far_away{-1000, 5000};
    EXPECT_EQ(list[1].handler(&far_away, MOUSE_BIT21), 0);
    gauge.update();
    EXPECT_EQ(gauge.shown_value(NORMAL_BUG), 60.0);
}

TEST_P(Airspeed, BugCallbackShowsTheSettingWhateverTheVariableHolds) {
    gauge.install();
    wind(KNOB_RIGHT, 3);
    for (double junk : {0.0, 999.0, std::nan(""), -1.0}) {
        needle(NORMAL_BUG).source_var.value = junk;
        needle(LIT_BUG).source_var.value = junk;
        host.set_token(61, junk);
        gauge.update();
        EXPECT_EQ(needle(NORMAL_BUG).source_var.value, 80.0) << junk;
        EXPECT_EQ(needle(LIT_BUG).source_var.value, 80.0) << junk;
        EXPECT_EQ(gauge.shown_value(NORMAL_BUG), 80.0) << junk;
    }
}

TEST_P(Airspeed, BugSurvivesKillAndInstallAndOnlyANewLoadResetsIt) {
    gauge.install();
    EXPECT_EQ(wind(KNOB_RIGHT, 7), 120.0);
    host.set_named_var("asi1_on", 1);
    gauge.update();
    gauge.kill();
    gauge.install();
    gauge.update();
    EXPECT_EQ(gauge.shown_value(NORMAL_BUG), 120.0) << "kill and install reset nothing";
    EXPECT_EQ(host.named_var("asi1_on"), 1) << "the cell keeps its value";
    gauge.kill();

    auto fresh = support::load_module(host, "airspeed", GetParam());
    auto fresh_gauge = fresh->gauge("K80 ASI");
    fresh_gauge.install();
    fresh_gauge.update();
    EXPECT_EQ(fresh_gauge.shown_value(NORMAL_BUG), 50.0) << "a new load starts from 50";
    EXPECT_EQ(host.named_var("asi1_on"), 0);
}

INSTANTIATE_TEST_SUITE_P(Binaries, Airspeed, ::testing::ValuesIn(support::module_binaries()),
                         [](const auto& info) { return support::binary_name(info.param); });

}  // namespace
