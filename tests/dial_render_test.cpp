// The shipped dials as the panel draws them, checked by geometry: needle tips on their calibration points,
// the speed bug on the rim of the face, zero vertical speed at 9 o'clock.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "host/render/render.h"
#include "support.h"

using namespace gauge;
using standin::Picture;

namespace {

struct Polar {
    double radius;
    double degrees;  // clockwise from 3 o'clock, as the screen's y points down
};

Polar polar_about(PixelPoint centre, double x, double y) {
    return {std::hypot(x - centre.x, y - centre.y),
            std::atan2(y - centre.y, x - centre.x) * 180 / std::numbers::pi};
}

double degrees_apart(double a, double b) {
    double turn = std::fmod(a - b, 360.0);
    if (turn > 180) turn -= 360;
    if (turn <= -180) turn += 360;
    return std::abs(turn);
}

class Dial : public ::testing::TestWithParam<support::Binary> {
  protected:
    standin::Host host;

    // The picture after one update, drawn with `hidden` left out for this draw only.
    Picture picture(standin::Gauge& gauge, const std::vector<std::size_t>& hidden) {
        std::vector<std::uint32_t> kept;
        for (std::size_t index : hidden) {
            kept.push_back(gauge.element(index).draw_flags);
            gauge.element(index).draw_flags |= DRAW_HIDDEN;
        }
        gauge.draw();
        Picture drawn = standin::render(host, gauge);
        for (std::size_t i = 0; i < hidden.size(); ++i) gauge.element(hidden[i]).draw_flags = kept[i];
        return drawn;
    }

    // The pixels that the elements `shown_only_in_second` add to the picture, in polar form about `centre`.
    std::vector<Polar> added(standin::Gauge& gauge, PixelPoint centre,
                             const std::vector<std::size_t>& always_hidden,
                             const std::vector<std::size_t>& under_test) {
        std::vector<std::size_t> both = always_hidden;
        both.insert(both.end(), under_test.begin(), under_test.end());
        const Picture without = picture(gauge, both);
        const Picture with = picture(gauge, always_hidden);
        std::vector<Polar> pixels;
        for (int y = 0; y < with.height; ++y)
            for (int x = 0; x < with.width; ++x)
                if (!(with.at(x, y) == without.at(x, y)))
                    pixels.push_back(polar_about(centre, x + 0.5, y + 0.5));
        return pixels;
    }

    static Polar farthest(const std::vector<Polar>& pixels) {
        Polar best{-1, 0};
        for (const Polar& p : pixels)
            if (p.radius > best.radius) best = p;
        return best;
    }
};

// Airspeed: drawing order background, lit face, face, lit needle, needle, lit bug, bug.
TEST_P(Dial, AirspeedNeedleTipAndBugSitWhereTheTableSays) {
    auto module = support::load_module(host, "airspeed", GetParam());
    auto gauge = module->gauge("K80 ASI");
    gauge.install();
    const PixelPoint centre = {150, 150};
    struct Case {
        double knots;
        int x, y;  // the table's point for that value
    };
    const Case cases[] = {{50, 226, 245}, {70, 150, 272}, {120, 29, 132}, {170, 150, 26}, {240, 271, 145}};
    for (const auto& [knots, x, y] : cases) {
        host.set_token(61, knots);
        gauge.update();
        const Polar point = polar_about(centre, x + 0.5, y + 0.5);
        const Polar tip = farthest(added(gauge, centre, {3, 5, 6}, {4}));
        EXPECT_LT(degrees_apart(tip.degrees, point.degrees), 2.0) << knots << " knots";
        EXPECT_NEAR(tip.radius, point.radius, 5.0) << knots << " knots: the tip reaches the row point";
    }
    // The bug at 120 knots (seven clicks up from 50): a triangle on the rim, 102 to 123 px out, pointing at
    // the 120 mark. The face's disc is about 253 px across.
    for (int click = 0; click < 7; ++click) gauge.click(72, 270);
    gauge.update();
    const auto bug = added(gauge, centre, {5}, {6});
    ASSERT_FALSE(bug.empty());
    double nearest = 1e9, outer = 0, sum_x = 0, sum_y = 0;
    for (const Polar& p : bug) {
        nearest = std::min(nearest, p.radius);
        outer = std::max(outer, p.radius);
        sum_x += std::cos(p.degrees * std::numbers::pi / 180);
        sum_y += std::sin(p.degrees * std::numbers::pi / 180);
    }
    EXPECT_NEAR(nearest, 102, 4) << "the bug's tip points in from the rim";
    EXPECT_NEAR(outer, 124, 4) << "the bug's base lies on the rim";
    EXPECT_LT(degrees_apart(std::atan2(sum_y, sum_x) * 180 / std::numbers::pi,
                            polar_about(centre, 29.5, 132.5).degrees),
              2.0)
        << "the bug points at the 120 mark";
}

// Vertical speed: drawing order background, face, face, needle, needle.
TEST_P(Dial, VerticalSpeedZeroPointsAtNineOClock) {
    auto module = support::load_module(host, "vertspeed", GetParam());
    auto gauge = module->gauge("WLM K80 VSI");
    gauge.install();
    const PixelPoint centre = {73, 73};
    struct Case {
        double host_value;
        int x, y;
    };
    const Case cases[] = {{0.0, 11, 71}, {2600.96, 67, 12}, {-2600.96, 67, 132}, {-5201.92, 120, 110}};
    for (const auto& [host_value, x, y] : cases) {
        host.set_token(65, host_value);
        gauge.update();
        const Polar point = polar_about(centre, x + 0.5, y + 0.5);
        const Polar tip = farthest(added(gauge, centre, {3}, {4}));
        EXPECT_LT(degrees_apart(tip.degrees, point.degrees), 3.0) << host_value;
        // The needle as drawn (tip at x 59, pivot at 6) reaches 53 px, a little short of the row points.
        EXPECT_NEAR(tip.radius, 53.5, 2.0) << host_value;
    }
    host.set_token(65, 0.0);
    gauge.update();
    const Polar zero = farthest(added(gauge, centre, {3}, {4}));
    EXPECT_NEAR(zero.degrees < 0 ? zero.degrees + 360 : zero.degrees, 180, 3) << "9 o'clock";
}

INSTANTIATE_TEST_SUITE_P(Binaries, Dial, ::testing::ValuesIn(support::module_binaries()),
                         [](const auto& info) { return support::binary_name(info.param); });

}  // namespace
