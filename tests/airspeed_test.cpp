// The airspeed indicator driven as the host drives it: the needle, the speed bug set by clicks on its knob,
// the lit set, the install and kill orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/icon.h"
#include "framework/needle.h"
#include "framework/static_image.h"
#include "support.h"

using namespace gauge;
using standin::Host;
using standin::HostError;
using support::address;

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
    std::vector<std::size_t> drawn() { return support::drawn_indices(gauge); }
    // Clicks n times on a knob half, then shows the bug at the next update.
    double wind(std::pair<int, int> half, int clicks) {
        for (int i = 0; i < clicks; ++i) EXPECT_TRUE(gauge.click(half.first, half.second));
        gauge.update();
        return gauge.shown_value(NORMAL_BUG);
    }
};

TEST_P(Airspeed, TreeIsTheDeclaredChain) {
    struct Expected {
        std::int32_t kind, bitmap_id;
        PixelPoint position, pivot;
        std::uint32_t draw_flags;
        bool failures;
    };
    const Expected expected[] = {
        {ELEMENT_STATIC, 4096, {0, 0}, {0, 0}, DRAW_TRANSPARENT, true},
        {ELEMENT_ICON, 12288, {0, 0}, {0, 0}, DRAW_TRANSPARENT | DRAW_BRIGHT, false},
        {ELEMENT_ICON, 12288, {0, 0}, {0, 0}, DRAW_TRANSPARENT, false},
        {ELEMENT_NEEDLE, 8192, {150, 150}, {9, 9}, DRAW_TRANSPARENT | DRAW_ERASE | DRAW_BRIGHT, true},
        {ELEMENT_NEEDLE, 8192, {150, 150}, {9, 9}, DRAW_TRANSPARENT | DRAW_ERASE, true},
        {ELEMENT_NEEDLE, 8195, {150, 150}, {0, 12}, DRAW_TRANSPARENT | DRAW_ERASE | DRAW_BRIGHT, false},
        {ELEMENT_NEEDLE, 8195, {150, 150}, {0, 12}, DRAW_TRANSPARENT | DRAW_ERASE, true},
    };
    const auto elements = gauge.elements();
    ASSERT_EQ(elements.size(), std::size(expected));
    const FailureRecord* failures = elements[BACKGROUND]->failures;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const ElementHeader& element = *elements[i];
        EXPECT_EQ(element.kind, expected[i].kind) << "element " << i;
        EXPECT_EQ(element.bitmap_id, expected[i].bitmap_id) << "element " << i;
        EXPECT_EQ(element.position.x, expected[i].position.x) << "element " << i;
        EXPECT_EQ(element.position.y, expected[i].position.y) << "element " << i;
        EXPECT_EQ(element.pivot.x, expected[i].pivot.x) << "element " << i;
        EXPECT_EQ(element.pivot.y, expected[i].pivot.y) << "element " << i;
        EXPECT_EQ(element.draw_flags, expected[i].draw_flags) << "element " << i;
        EXPECT_EQ(element.gauge, &gauge.header()) << "element " << i;
        EXPECT_EQ(element.failures, expected[i].failures ? failures : nullptr) << "one list, or none";
        EXPECT_EQ(element.instrument_flags, 0u);
        EXPECT_EQ(element.next_elements == nullptr, i + 1 == elements.size()) << "a chain";
    }
    EXPECT_EQ((std::vector<int>{failures[0].key, failures[0].action, failures[0].reserved, failures[1].key,
                                failures[1].action, failures[1].reserved}),
              (std::vector<int>{1, 1, 0, 0, 0, 0}));
    for (Element which : {LIT_FACE, NORMAL_FACE}) {
        const auto& face = reinterpret_cast<const IconElement&>(gauge.element(which));
        EXPECT_EQ(face.icon_mode, 0);
        EXPECT_EQ(face.image_count, 1);
        EXPECT_EQ(face.source_var.token_id, 0);
        EXPECT_EQ(face.update_callback, nullptr);
    }
}

// Both airspeed needles carry the 23 rows, both bugs the 22 from 50 knots on; each its own copy.
TEST_P(Airspeed, EachNeedleHasItsOwnCopyOfItsTable) {
    // x, y of every row of the airspeed table; the values are 0, then 50, 60, ... 260.
    constexpr int points[23][2] = {{253, 216}, {226, 245}, {192, 267}, {150, 272}, {105, 262}, {67, 237},
                                   {38, 199},  {29, 165},  {29, 132},  {39, 100},  {59, 70},   {84, 48},
                                   {114, 32},  {150, 26},  {180, 31},  {210, 43},  {231, 59},  {248, 75},
                                   {260, 97},  {270, 122}, {271, 145}, {269, 174}, {260, 203}};
    std::vector<const NonlinearityEntry*> tables;
    for (Element which : {LIT_NEEDLE, NORMAL_NEEDLE, LIT_BUG, NORMAL_BUG}) {
        const NeedleElement& each = needle(which);
        const bool bug = which == LIT_BUG || which == NORMAL_BUG;
        EXPECT_EQ(each.source_var.token_id, bug ? 0 : 61) << which;
        EXPECT_EQ(each.aux_pair[0], 140);
        EXPECT_EQ(each.aux_pair[1], 26);
        EXPECT_EQ(each.needle_option, 0);
        ASSERT_EQ(each.nonlinearity_count, bug ? 22 : 23) << which;
        for (int row = 0; row < each.nonlinearity_count; ++row) {
            const int airspeed_row = bug ? row + 1 : row;
            EXPECT_EQ(each.nonlinearity[row].x, points[airspeed_row][0]) << which << " row " << row;
            EXPECT_EQ(each.nonlinearity[row].y, points[airspeed_row][1]) << which << " row " << row;
            EXPECT_EQ(each.nonlinearity[row].value, airspeed_row == 0 ? 0.0 : 40.0 + 10 * airspeed_row);
            EXPECT_EQ(each.nonlinearity[row].degrees, 0);
        }
        tables.push_back(each.nonlinearity);
    }
    std::sort(tables.begin(), tables.end());
    EXPECT_EQ(std::unique(tables.begin(), tables.end()), tables.end()) << "four tables, four copies";
}

TEST_P(Airspeed, CallbackLimitsOnlyTheTopOfTheScale) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double host_value;
        double shown;
    };
    const Case cases[] = {
        {300.0, 260.0}, {260.0, 260.0}, {260.0000001, 260.0}, {120.5, 120.5}, {30.0, 30.0},     {0.0, 0.0},
        {-5.0, -5.0},   {inf, 260.0},   {-inf, -inf},         {1e300, 260.0}, {-1e300, -1e300},
    };
    gauge.install();
    for (auto [host_value, shown] : cases) {
        host.set_token(61, host_value);
        gauge.update();
        for (Element which : {LIT_NEEDLE, NORMAL_NEEDLE}) {
            EXPECT_EQ(gauge.shown_value(which), shown) << "host value " << host_value;
            EXPECT_EQ(needle(which).source_var.value, shown) << "value left in the needle, " << host_value;
        }
    }
    host.set_token(61, std::nan(""));
    gauge.update();
    EXPECT_TRUE(std::isnan(gauge.shown_value(NORMAL_NEEDLE))) << "a value that is not a number passes";
}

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

TEST_P(Airspeed, AnyNonZeroAsi1OnSelectsTheLitSet) {
    gauge.install();
    EXPECT_EQ(drawn(), (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6})) << "until the first update both show";
    const std::vector<std::size_t> normal = {BACKGROUND, NORMAL_FACE, NORMAL_NEEDLE, NORMAL_BUG};
    const std::vector<std::size_t> lit = {BACKGROUND, LIT_FACE, LIT_NEEDLE, LIT_BUG};
    struct Case {
        std::int32_t asi1_on;
        std::vector<std::size_t> shown;
    };
    const Case cases[] = {{0, normal}, {1, lit},         {0, normal}, {2, lit},
                          {-1, lit},   {INT32_MIN, lit}, {0, normal}};
    const auto elements = gauge.elements();
    std::vector<std::uint32_t> declared;
    for (ElementHeader* element : elements) declared.push_back(element->draw_flags);
    for (const auto& [asi1_on, shown] : cases) {
        host.set_named_var("asi1_on", asi1_on);
        gauge.update();
        EXPECT_EQ(drawn(), shown) << "asi1_on " << asi1_on;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const bool hidden = std::find(shown.begin(), shown.end(), i) == shown.end();
            EXPECT_EQ(elements[i]->draw_flags, declared[i] | (hidden ? DRAW_HIDDEN : 0u))
                << "only the hidden bit moves, element " << i << ", asi1_on " << asi1_on;
        }
    }
}

TEST_P(Airspeed, InstallAndKillMakeTheirCallsInOrder) {
    gauge.install();
    const std::uint32_t root = address(gauge.root());
    const std::uint32_t header = address(&gauge.header());
    const std::uint32_t list = address(gauge.mouse_list());
    ASSERT_EQ(host.operations(), (std::vector<std::string>{"install_elements", "register_named_var",
                                                           "install_mouse_rects", "register_mouse_rects"}));
    EXPECT_EQ(host.calls()[0].words,
              (std::vector<std::uint32_t>{root, address(module->image().resource_handle())}));
    EXPECT_EQ(host.calls()[1].words[1], 19u);
    EXPECT_EQ(host.calls()[1].name, "asi1_on");
    const auto& background = reinterpret_cast<const StaticImageElement&>(*gauge.root());
    EXPECT_EQ(host.calls()[2].words,
              (std::vector<std::uint32_t>{list, header, address(background.host_image) + 4}))
        << "size_ref: the root's host_image plus 4, read after install_elements";
    EXPECT_EQ(host.calls()[3].words, (std::vector<std::uint32_t>{list, header}));

    host.clear_calls();
    gauge.kill();
    ASSERT_EQ(host.operations(),
              (std::vector<std::string>{"kill_elements", "unregister_named_var", "unregister_mouse_rects"}));
    EXPECT_EQ(host.calls()[0].words, (std::vector<std::uint32_t>{root}));
    EXPECT_EQ(host.calls()[1].name, "asi1_on");
    EXPECT_EQ(host.calls()[2].words, (std::vector<std::uint32_t>{list, header}));
    EXPECT_FALSE(gauge.click(KNOB_RIGHT.first, KNOB_RIGHT.second)) << "no click reaches the gauge after kill";
}

// Five rows, 220 bytes: the parent, the two halves, the end row with 16384 in box y, the list end.
TEST_P(Airspeed, MouseListIsTheDeclaredFiveRows) {
    gauge.install();
    const MouseRect* list = gauge.mouse_list();
    ASSERT_NE(list, nullptr);
    struct Row {
        std::int32_t kind, x, y, width, height, cursor;
        std::uint32_t help_id, mouse_flags;
        bool handler;
    };
    const Row expected[] = {
        {1, 0, 0, 0, 0, -1, 0, 0, false},
        {2, 35, 255, 25, 34, 2, 0, 0x20200000, true},
        {2, 60, 255, 25, 34, 1, 0, 0x20200000, true},
        {3, 0, 16384, 0, 0, -1, 0, 0, false},
        {0, 0, 0, 0, 0, -1, 0, 0, false},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const MouseRect& row = list[i];
        const Row& want = expected[i];
        EXPECT_EQ(
            (std::vector<std::int32_t>{row.kind, row.box.x, row.box.y, row.box.width, row.box.height,
                                       row.cursor}),
            (std::vector<std::int32_t>{want.kind, want.x, want.y, want.width, want.height, want.cursor}))
            << "row " << i;
        EXPECT_EQ(row.help_id, want.help_id) << "row " << i;
        EXPECT_EQ(row.mouse_flags, want.mouse_flags) << "row " << i;
        EXPECT_EQ(row.event_id, 0u) << "row " << i;
        EXPECT_EQ(row.handler != nullptr, want.handler) << "row " << i;
        EXPECT_EQ(row.api_data, nullptr) << "row " << i;
    }
    EXPECT_NE(list[1].handler, list[2].handler);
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
