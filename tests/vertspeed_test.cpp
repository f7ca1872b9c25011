// The vertical speed indicator's own: "vsi_on" switches between two sets drawn alike, so the picture stays
// the same, and its mouse list gives the host only a help id over the whole gauge. What it shares with the
// other dials is in dials_test.cpp.
#include <gtest/gtest.h>

#include <optional>

#include "gauges/vertspeed/model.h"
#include "host/render/render.h"
#include "support.h"

using namespace gauge;

namespace {

using Model = vertspeed::Model;

class Vertspeed : public ::testing::TestWithParam<support::Binary> {
  protected:
    standin::Host host;
    std::unique_ptr<standin::Module> module = support::load_module(host, Model::module, GetParam());
    standin::Gauge gauge = module->gauge(Model::title);
};

TEST_P(Vertspeed, VsiOnChangesNothingInThePicture) {
    gauge.install();
    host.set_token(Model::token, Model::host_value(1500.0));
    std::optional<standin::Picture> picture;
    for (std::int32_t vsi_on : {0, 1, 2, -1, 0}) {
        host.set_named_var(Model::lighting, vsi_on);
        gauge.update();
        gauge.draw();
        const standin::Picture now = standin::render(host, gauge);
        if (picture) {
            EXPECT_TRUE(now.pixels == picture->pixels) << "vsi_on " << vsi_on << " changed the picture";
        }
        picture = now;
    }
}

// Anywhere over the gauge the host has the help id, the plain cursor and nothing to call.
TEST_P(Vertspeed, MouseListGivesOnlyAHelpId) {
    gauge.install();
    for (auto [x, y] : {std::pair{0, 0}, {73, 73}, {146, 146}, {40, 120}}) {
        EXPECT_FALSE(gauge.click(x, y)) << x << "," << y;
        EXPECT_EQ(gauge.hover(x, y).help_id, Model::help_id) << x << "," << y;
        EXPECT_EQ(gauge.hover(x, y).cursor, CURSOR_NONE) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Binaries, Vertspeed, ::testing::ValuesIn(support::module_binaries()),
                         [](const auto& info) { return support::binary_name(info.param); });

}  // namespace
