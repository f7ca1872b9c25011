// The vertical speed indicator driven as the host drives it: the conversion and limits of its callback, the
// two sets that "vsi_on" switches between, the help-only mouse list, the install and kill orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

#include "framework/needle.h"
#include "framework/static_image.h"
#include "host/render/render.h"
#include "support.h"

using namespace gauge;
using standin::Host;
using support::address;

namespace {

// Drawing order of the gauge.
enum Element : std::size_t { BACKGROUND, FIRST_FACE, SECOND_FACE, FIRST_NEEDLE, SECOND_NEEDLE };

class Vertspeed : public ::testing::TestWithParam<support::Binary> {
  protected:
    Host host;
    std::unique_ptr<standin::Module> module = support::load_module(host, "vertspeed", GetParam());
    standin::Gauge gauge = module->gauge("WLM K80 VSI");

    NeedleElement& needle(Element which) { return reinterpret_cast<NeedleElement&>(gauge.element(which)); }
    std::vector<std::size_t> drawn() { return support::drawn_indices(gauge); }
};

TEST_P(Vertspeed, TreeIsTheDeclaredChainWithBit14Everywhere) {
    struct Expected {
        std::int32_t kind, bitmap_id;
        std::uint32_t draw_flags;
    };
    const Expected expected[] = {
        {ELEMENT_STATIC, 4096, 0x4001},  {ELEMENT_ICON, 8192, 0x4001},    {ELEMENT_ICON, 8192, 0x4001},
        {ELEMENT_NEEDLE, 12288, 0x4003}, {ELEMENT_NEEDLE, 12288, 0x4003},
    };
    const auto elements = gauge.elements();
    ASSERT_EQ(elements.size(), std::size(expected));
    const FailureRecord* failures = elements[0]->failures;
    ASSERT_NE(failures, nullptr);
    EXPECT_EQ((std::vector<int>{failures[0].key, failures[0].action, failures[1].key}),
              (std::vector<int>{1, 1, 0}));
    for (std::size_t i = 0; i < elements.size(); ++i) {
        EXPECT_EQ(elements[i]->kind, expected[i].kind) << "element " << i;
        EXPECT_EQ(elements[i]->bitmap_id, expected[i].bitmap_id) << "element " << i;
        EXPECT_EQ(elements[i]->draw_flags, expected[i].draw_flags) << "element " << i;
        EXPECT_EQ(elements[i]->failures, failures) << "every element carries the one list, " << i;
        EXPECT_EQ(elements[i]->gauge, &gauge.header());
    }
    // Needle rows: x, y, feet per minute.
    constexpr double rows[27][3] = {
        {133, 80, -6000}, {130, 92, -5000}, {120, 110, -4000}, {110, 119, -3500}, {98, 127, -3000},
        {82, 131, -2500}, {67, 132, -2000}, {47, 126, -1500},  {28, 112, -1000},  {20, 102, -700},
        {15, 94, -500},   {13, 85, -300},   {12, 76, -100},    {11, 71, 0},       {12, 67, 100},
        {14, 58, 300},    {17, 50, 500},    {21, 42, 700},     {28, 31, 1000},    {47, 17, 1500},
        {67, 12, 2000},   {83, 12, 2500},   {98, 16, 3000},    {110, 23, 3500},   {120, 33, 4000},
        {130, 50, 5000},  {133, 63, 6000},
    };
    for (Element which : {FIRST_NEEDLE, SECOND_NEEDLE}) {
        const NeedleElement& each = needle(which);
        EXPECT_EQ(each.source_var.token_id, 65);
        EXPECT_EQ((std::vector<int>{each.header.position.x, each.header.position.y, each.header.pivot.x,
                                    each.header.pivot.y, each.aux_pair[0], each.aux_pair[1]}),
                  (std::vector<int>{73, 73, 6, 6, 100, 11}));
        ASSERT_EQ(each.nonlinearity_count, 27);
        for (int row = 0; row < 27; ++row) {
            EXPECT_EQ(each.nonlinearity[row].x, rows[row][0]) << "row " << row;
            EXPECT_EQ(each.nonlinearity[row].y, rows[row][1]) << "row " << row;
            EXPECT_EQ(each.nonlinearity[row].value, rows[row][2]) << "row " << row;
        }
    }
    EXPECT_NE(needle(FIRST_NEEDLE).nonlinearity, needle(SECOND_NEEDLE).nonlinearity) << "two copies";
}

TEST_P(Vertspeed, CallbackConvertsByTheExactDivisorThenLimitsInOrder) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double divisor = std::bit_cast<double>(std::uint64_t{0x3FF4CEC41DD1A21F});
    struct Case {
        double host_value;
        double shown;
    };
    const Case cases[] = {
        {0.0, 0.0},
        {1300.48, 1300.48 / divisor},
        {7802.88, 6000.0},
        {-7802.88, -6000.0},
        {10000.0, 6000.0},
        {-10000.0, -6000.0},
        {std::nan(""), -6000.0},
        {inf, 6000.0},
        {-inf, -6000.0},
        {std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::denorm_min() / divisor},
        {-1e308, -6000.0},
    };
    gauge.install();
    for (auto [host_value, shown] : cases) {
        host.set_token(65, host_value);
        gauge.update();
        for (Element which : {FIRST_NEEDLE, SECOND_NEEDLE}) {
            EXPECT_EQ(gauge.shown_value(which), shown) << "host value " << host_value;
            EXPECT_EQ(needle(which).source_var.value, shown) << "value left in the needle, " << host_value;
        }
    }
    // 7802.88 converts to exactly 6000, which the limit leaves alone; 1300.48 is 1000 feet per minute.
    EXPECT_EQ(7802.88 / divisor, 6000.0);
    host.set_token(65, 1300.48);
    gauge.update();
    EXPECT_NEAR(gauge.shown_value(FIRST_NEEDLE), 1000.0, 1e-9);
}

TEST_P(Vertspeed, VsiOnSwitchesTheSetsButNotThePicture) {
    gauge.install();
    host.set_token(65, 1300.48);
    EXPECT_EQ(drawn(), (std::vector<std::size_t>{0, 1, 2, 3, 4})) << "until the first update both show";
    struct Case {
        std::int32_t vsi_on;
        std::vector<std::size_t> shown;
    };
    const std::vector<std::size_t> second = {BACKGROUND, SECOND_FACE, SECOND_NEEDLE};
    const std::vector<std::size_t> first = {BACKGROUND, FIRST_FACE, FIRST_NEEDLE};
    const Case cases[] = {{0, second}, {1, first}, {2, first}, {-1, first}, {0, second}};
    std::optional<standin::Picture> picture;
    for (const auto& [vsi_on, shown] : cases) {
        host.set_named_var("vsi_on", vsi_on);
        gauge.update();
        EXPECT_EQ(drawn(), shown) << "vsi_on " << vsi_on;
        for (Element which : {FIRST_FACE, SECOND_FACE, FIRST_NEEDLE, SECOND_NEEDLE})
            EXPECT_EQ(gauge.element(which).draw_flags & ~DRAW_HIDDEN,
                      which < FIRST_NEEDLE ? 0x4001u : 0x4003u);
        const standin::Picture now = standin::render(host, gauge);
        if (picture) {
            EXPECT_TRUE(now.pixels == picture->pixels) << "vsi_on " << vsi_on << " changed the picture";
        }
        picture = now;
    }
}

TEST_P(Vertspeed, NamedVariableIsRegisteredBeforeTheElementsAndTheListGivesOnlyAHelpId) {
    gauge.install();
    const std::uint32_t root = address(gauge.root());
    const std::uint32_t header = address(&gauge.header());
    ASSERT_EQ(host.operations(), (std::vector<std::string>{"register_named_var", "install_elements",
                                                           "install_mouse_rects", "register_mouse_rects"}));
    EXPECT_EQ(host.calls()[0].name, "vsi_on");
    EXPECT_EQ(host.calls()[0].words[1], 19u);
    EXPECT_EQ(host.calls()[1].words[0], root);
    const auto& background = reinterpret_cast<const StaticImageElement&>(*gauge.root());
    EXPECT_EQ(host.calls()[2].words[2], address(background.host_image) + 4);

    // Three rows, 132 bytes: the parent with help id 41993, the end rows; no handler anywhere.
    const MouseRect* list = gauge.mouse_list();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(host.calls()[2].words[0], address(list));
    EXPECT_EQ((std::vector<std::int32_t>{list[0].kind, list[1].kind, list[2].kind}),
              (std::vector<std::int32_t>{RECT_PARENT, RECT_PARENT_END, RECT_LIST_END}));
    EXPECT_EQ(list[0].help_id, 41993u);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(list[row].handler, nullptr) << row;
        EXPECT_EQ(list[row].cursor, -1) << row;
        EXPECT_EQ((std::vector<std::int32_t>{list[row].box.x, list[row].box.y, list[row].box.width,
                                             list[row].box.height}),
                  (std::vector<std::int32_t>{0, 0, 0, 0}))
            << row;
    }
    // Anywhere over the gauge the host has the help id and nothing to call.
    for (auto [x, y] : {std::pair{0, 0}, {73, 73}, {146, 146}}) {
        EXPECT_FALSE(gauge.click(x, y));
        EXPECT_EQ(gauge.hover(x, y).help_id, 41993u);
        EXPECT_EQ(gauge.hover(x, y).cursor, CURSOR_NONE);
    }

    host.clear_calls();
    gauge.kill();
    ASSERT_EQ(host.operations(),
              (std::vector<std::string>{"kill_elements", "unregister_named_var", "unregister_mouse_rects"}));
    EXPECT_EQ(host.calls()[1].name, "vsi_on");
    EXPECT_EQ(host.calls()[2].words, (std::vector<std::uint32_t>{address(list), header}));
}

INSTANTIATE_TEST_SUITE_P(Binaries, Vertspeed, ::testing::ValuesIn(support::module_binaries()),
                         [](const auto& info) { return support::binary_name(info.param); });

}  // namespace
