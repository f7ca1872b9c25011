// The outside air temperature gauge driven as the host drives it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/needle.h"
#include "gauges/airtemp/dial.h"
#include "support.h"

using namespace gauge;
using standin::Host;
using standin::HostError;
using support::address;

namespace {

// Drawing order of the gauge.
enum Element : std::size_t { BACKGROUND, LIT_FACE, NORMAL_FACE, LIT_NEEDLE, NORMAL_NEEDLE };

class Airtemp : public ::testing::TestWithParam<support::Binary> {
  protected:
    Host host;
    std::unique_ptr<standin::Module> module = support::load_module(host, "airtemp", GetParam());
    standin::Gauge gauge = module->gauge("WLM K80 Temp gauge");

    NeedleElement& needle(Element which) { return reinterpret_cast<NeedleElement&>(gauge.element(which)); }
    std::vector<std::size_t> drawn() { return support::drawn_indices(gauge); }
};

TEST_P(Airtemp, TreeIsTheDeclaredChain) {
    struct Expected {
        std::int32_t kind, bitmap_id;
        std::uint32_t draw_flags;
    };
    const Expected expected[] = {
        {ELEMENT_STATIC, 4096, DRAW_TRANSPARENT},
        {ELEMENT_ICON, 12288, DRAW_TRANSPARENT | DRAW_BRIGHT},
        {ELEMENT_ICON, 12288, DRAW_TRANSPARENT},
        {ELEMENT_NEEDLE, 8192, DRAW_TRANSPARENT | DRAW_ERASE | DRAW_BRIGHT},
        {ELEMENT_NEEDLE, 8192, DRAW_TRANSPARENT | DRAW_ERASE},
    };
    const auto elements = gauge.elements();
    ASSERT_EQ(elements.size(), std::size(expected));
    for (std::size_t i = 0; i < elements.size(); ++i) {
        EXPECT_EQ(elements[i]->kind, expected[i].kind) << "element " << i;
        EXPECT_EQ(elements[i]->bitmap_id, expected[i].bitmap_id) << "element " << i;
        EXPECT_EQ(elements[i]->draw_flags, expected[i].draw_flags) << "element " << i;
        EXPECT_EQ(elements[i]->gauge, &gauge.header()) << "element " << i;
        EXPECT_EQ(elements[i]->failures != nullptr, i >= LIT_NEEDLE) << "element " << i;
    }
    const FailureRecord* failures = elements[LIT_NEEDLE]->failures;
    EXPECT_EQ(failures, elements[NORMAL_NEEDLE]->failures) << "one list shared by both needles";
    EXPECT_EQ((std::vector<int>{failures[0].key, failures[0].action, failures[1].key, failures[1].action,
                                failures[1].reserved}),
              (std::vector<int>{1, 1, 0, 0, 0}));
    for (Element which : {LIT_NEEDLE, NORMAL_NEEDLE}) {
        const NeedleElement& each = needle(which);
        EXPECT_EQ(each.source_var.token_id, 350);
        EXPECT_EQ(each.header.position.x, 126);
        EXPECT_EQ(each.header.position.y, 127);
        EXPECT_EQ(each.header.pivot.x, 11);
        EXPECT_EQ(each.header.pivot.y, 11);
        EXPECT_EQ(each.aux_pair[0], 108);
        EXPECT_EQ(each.aux_pair[1], 21);
        ASSERT_EQ(each.nonlinearity_count, 13);
        for (int row = 0; row < 13; ++row) {
            EXPECT_EQ(each.nonlinearity[row].x, airtemp::temperature_scale[row].x) << "row " << row;
            EXPECT_EQ(each.nonlinearity[row].y, airtemp::temperature_scale[row].y) << "row " << row;
            EXPECT_EQ(each.nonlinearity[row].value, -60.0 + 10 * row) << "row " << row;
        }
    }
    EXPECT_NE(needle(LIT_NEEDLE).nonlinearity, needle(NORMAL_NEEDLE).nonlinearity)
        << "each needle has its own copy";
}

TEST_P(Airtemp, CallbackScalesAndLimitsTheHostValue) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double host_value;
        double shown;
    };
    const Case cases[] = {
        {0.0, 0.0},         {0.1, 25.6},          {0.25, 60.0},          {-0.25, -60.0},
        {60.0 / 256, 60.0}, {-60.0 / 256, -60.0}, {std::nan(""), -60.0}, {inf, 60.0},
        {-inf, -60.0},      {1e300, 60.0},        {-0.01, -2.56},
    };
    gauge.install();
    for (auto [host_value, shown] : cases) {
        host.set_token(350, host_value);
        gauge.update();
        for (Element which : {LIT_NEEDLE, NORMAL_NEEDLE}) {
            EXPECT_DOUBLE_EQ(gauge.shown_value(which), shown) << "host value " << host_value;
            EXPECT_DOUBLE_EQ(needle(which).source_var.value, shown)
                << "value left in the needle, " << host_value;
        }
    }
}

TEST_P(Airtemp, LightingSelectsTheLitSetOnlyForExactlyOne) {
    gauge.install();
    EXPECT_EQ(drawn(), (std::vector<std::size_t>{0, 1, 2, 3, 4})) << "until the first update both sets show";
    struct Case {
        std::int32_t oat_on;
        std::vector<std::size_t> shown;
    };
    const Case cases[] = {
        {0, {BACKGROUND, NORMAL_FACE, NORMAL_NEEDLE}}, {1, {BACKGROUND, LIT_FACE, LIT_NEEDLE}},
        {2, {BACKGROUND, NORMAL_FACE, NORMAL_NEEDLE}}, {-1, {BACKGROUND, NORMAL_FACE, NORMAL_NEEDLE}},
        {1, {BACKGROUND, LIT_FACE, LIT_NEEDLE}},
    };
    for (const auto& [oat_on, shown] : cases) {
        host.set_named_var("oat_on", oat_on);
        gauge.update();
        EXPECT_EQ(drawn(), shown) << "oat_on " << oat_on;
    }
    // Only the hidden bit moves; the declared bits stay.
    EXPECT_EQ(gauge.element(LIT_NEEDLE).draw_flags, DRAW_TRANSPARENT | DRAW_ERASE | DRAW_BRIGHT);
    EXPECT_EQ(gauge.element(NORMAL_NEEDLE).draw_flags, DRAW_TRANSPARENT | DRAW_ERASE | DRAW_HIDDEN);
    EXPECT_EQ(gauge.element(NORMAL_FACE).draw_flags, DRAW_TRANSPARENT | DRAW_HIDDEN);
}

TEST_P(Airtemp, InstallAndKillMakeTheirCallsInOrder) {
    gauge.install();
    const std::uint32_t root = address(gauge.root());
    ASSERT_EQ(host.operations(), (std::vector<std::string>{"install_elements", "register_named_var"}));
    EXPECT_EQ(host.calls()[0].words,
              (std::vector<std::uint32_t>{root, address(module->image().resource_handle())}));
    EXPECT_EQ(host.calls()[1].words[1], 19u);
    EXPECT_EQ(host.calls()[1].name, "oat_on");
    EXPECT_TRUE(host.has_named_var("oat_on"));

    host.clear_calls();
    gauge.update();
    EXPECT_EQ(host.operations(), (std::vector<std::string>{"update_elements"}));
    EXPECT_EQ(host.calls()[0].words, (std::vector<std::uint32_t>{root}));

    host.clear_calls();
    gauge.kill();
    ASSERT_EQ(host.operations(), (std::vector<std::string>{"unregister_named_var", "kill_elements"}));
    EXPECT_EQ(host.calls()[0].name, "oat_on");
    EXPECT_EQ(host.calls()[1].words, (std::vector<std::uint32_t>{root}));
    EXPECT_FALSE(host.has_named_var("oat_on"));
}

TEST_P(Airtemp, MakesNoMouseCallOfAnyKind) {
    gauge.install();
    gauge.initialize();
    for (int x = 0; x < 255; x += 15)
        for (int y = 0; y < 255; y += 15) EXPECT_FALSE(gauge.click(x, y)) << x << "," << y;
    gauge.update();
    gauge.generate(0);
    gauge.draw();
    gauge.kill();
    for (const auto& operation : host.operations()) EXPECT_EQ(operation.find("mouse"), std::string::npos);
}

TEST_P(Airtemp, StateLastsAcrossKillAndInstall) {
    gauge.install();
    host.set_named_var("oat_on", 1);
    gauge.update();
    gauge.kill();
    EXPECT_THROW(host.set_named_var("oat_on", 0), HostError) << "the name is gone after kill";
    EXPECT_EQ(gauge.element(LIT_FACE).draw_flags & DRAW_HIDDEN, 0u) << "kill resets nothing";
    EXPECT_NE(gauge.element(NORMAL_FACE).draw_flags & DRAW_HIDDEN, 0u);

    gauge.install();
    EXPECT_EQ(host.named_var("oat_on"), 1) << "the cell keeps its value";
    gauge.update();
    EXPECT_EQ(drawn(), (std::vector<std::size_t>{BACKGROUND, LIT_FACE, LIT_NEEDLE}));
}

TEST_P(Airtemp, FreshInstanceStartsFromTheStateAtLoad) {
    gauge.install();
    host.set_named_var("oat_on", 1);
    gauge.update();
    gauge.kill();
    Host::active();  // the same host loads a second instance beside the first
    auto fresh = support::load_module(host, "airtemp", GetParam());
    auto fresh_gauge = fresh->gauge("WLM K80 Temp gauge");
    for (ElementHeader* element : fresh_gauge.elements()) EXPECT_EQ(element->draw_flags & DRAW_HIDDEN, 0u);
    fresh_gauge.install();
    EXPECT_EQ(host.named_var("oat_on"), 0);
}

INSTANTIATE_TEST_SUITE_P(Binaries, Airtemp, ::testing::ValuesIn(support::module_binaries()),
                         [](const auto& info) { return support::binary_name(info.param); });

}  // namespace
