// The outside air temperature gauge's own: it has no mouse list, so the host gets no mouse call of any kind
// from it. What it shares with the other dials is in dials_test.cpp.
#include <gtest/gtest.h>

#include "gauges/airtemp/model.h"
#include "support.h"

namespace {

using Model = airtemp::Model;

class Airtemp : public ::testing::TestWithParam<support::Binary> {
  protected:
    standin::Host host;
    std::unique_ptr<standin::Module> module = support::load_module(host, Model::module, GetParam());
    standin::Gauge gauge = module->gauge(Model::title);
};

TEST_P(Airtemp, MakesNoMouseCallOfAnyKind) {
    gauge.install();
    gauge.initialize();
    for (int x = 0; x < 255; x += 15)
        for (int y = 0; y < 255; y += 15) EXPECT_FALSE(gauge.click(x, y)) << x << "," << y;
    EXPECT_EQ(gauge.mouse_list(), nullptr);
    gauge.update();
    gauge.generate(0);
    gauge.draw();
    gauge.kill();
    for (const auto& operation : host.operations()) EXPECT_EQ(operation.find("mouse"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Binaries, Airtemp, ::testing::ValuesIn(support::module_binaries()),
                         [](const auto& info) { return support::binary_name(info.param); });

}  // namespace
