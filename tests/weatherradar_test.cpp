// The weather radar driven as the host drives it: the OFF button, the moving weather picture's two values,
// the calls of install and kill, the state that outlasts them, and what the panel shows. Its records are in
// gauges/weatherradar/records.golden.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/moving_image.h"
#include "framework/static_image.h"
#include "host/render/render.h"
#include "support.h"

using namespace gauge;
using standin::Host;
using standin::Picture;
using standin::Rgb;
using support::address;

namespace {

// module->gauge finds the gauge by this title, here and again for the fresh instance in
// FreshInstanceStartsFromTheStateAtLoad.
const std::string TITLE = "Harlan RDR-40 Weather Radar";

// Drawing order of the gauge.
enum Element : std::size_t { BACKGROUND, WEATHER, SCREEN_COVER, OFF_PRESSED };

// The two values differ only in bit 0x40000000, the hidden bit; clicks move only that bit on the
// cover and the pushed-in button.
constexpr std::uint32_t SHOWN = 0x2, HIDDEN = 0x40000002;  // the two icons' draw_flags

// A pixel of the OFF button, and pixels beside it.
constexpr int OFF_X = 20, OFF_Y = 55;

// Each test gets its own host and a module freshly loaded into it in the binary form under test,
// so call logs and toggle state start as at load.
class WeatherRadar : public ::testing::TestWithParam<support::Binary> {
  protected:
    Host host;
    std::unique_ptr<standin::Module> module = support::load_module(host, "weatherradar", GetParam());
    standin::Gauge gauge = module->gauge(TITLE);

    MovingImageElement& weather() { return reinterpret_cast<MovingImageElement&>(gauge.element(WEATHER)); }
    std::uint32_t flags(Element which) { return gauge.element(which).draw_flags; }
    // The weather picture's values after one more update: horizontal, vertical.
    std::pair<double, double> update() {
        gauge.update();
        // shown(WEATHER) gives the values the element showed after this update; at throws if there
        // are fewer than two.
        const auto shown = gauge.shown(WEATHER);
        return {shown.at(0), shown.at(1)};
    }
    double vertical_after(int updates) {
        // NaN is returned when updates is zero, so a call that runs no update cannot pass for a
        // real value.
        double vertical = std::numeric_limits<double>::quiet_NaN();
        for (int i = 0; i < updates; ++i) vertical = update().second;
        return vertical;
    }
    // (20, 55) lies inside the box x 10 to 49, y 46 to 75 that takes clicks; a failed ASSERT
    // leaves only this helper, so the calling test goes on.
    void click() { ASSERT_TRUE(gauge.click(OFF_X, OFF_Y)); }
    std::vector<std::size_t> drawn() { return support::drawn_indices(gauge); }
};

TEST_P(WeatherRadar, InstallAndKillMakeTheirCallsInOrder) {
    gauge.install();
    // Taken after install, as 32-bit words, to match the words the host logged for each call.
    const std::uint32_t root = address(gauge.root());
    const std::uint32_t list = address(gauge.mouse_list());
    const std::uint32_t header = address(&gauge.header());
    const auto& background = reinterpret_cast<const StaticImageElement&>(gauge.element(BACKGROUND));
    // ASSERT, so the indexing into calls() below runs only when exactly these three calls were
    // logged.
    ASSERT_EQ(host.operations(),
              (std::vector<std::string>{"install_elements", "install_mouse_rects", "register_mouse_rects"}));
    EXPECT_EQ(host.calls()[0].words,
              (std::vector<std::uint32_t>{root, address(module->image().resource_handle())}));
    EXPECT_EQ(host.calls()[1].words,
              (std::vector<std::uint32_t>{list, header, address(background.host_image) + 4}))
        << "size_ref: the host's picture record the root holds after install_elements, 4 bytes in";
    EXPECT_EQ(host.calls()[2].words, (std::vector<std::uint32_t>{list, header}));

    // The log restarts so that calls()[3] below is the fourth routine call, generate_elements with
    // the root and the 7 handed to generate.
    host.clear_calls();
    gauge.header().query_routine();
    gauge.initialize();
    gauge.update();
    gauge.generate(7);
    gauge.draw();
    EXPECT_EQ(host.operations(),
              (std::vector<std::string>{"query_elements", "initialize_elements", "update_elements",
                                        "generate_elements", "draw_elements"}))
        << "each routine forwards, and update does nothing else";
    EXPECT_EQ(host.calls()[3].words, (std::vector<std::uint32_t>{root, 7}));

    host.clear_calls();
    gauge.kill();
    ASSERT_EQ(host.operations(), (std::vector<std::string>{"unregister_mouse_rects", "kill_elements"}))
        << "no click can reach the handler once the elements are gone";
    // unregister gets the same list and header that register got, and kill_elements only the root.
    EXPECT_EQ(host.calls()[0].words, (std::vector<std::uint32_t>{list, header}));
    EXPECT_EQ(host.calls()[1].words, (std::vector<std::uint32_t>{root}));
    EXPECT_FALSE(gauge.click(OFF_X, OFF_Y)) << "the list is gone after kill";
}

// Values after n steps down from 610, each rounded to a double as the radar computes them.
constexpr double AFTER_1 = 609.9, AFTER_2 = 609.8, AFTER_100 = 599.9999999999977,
                 AFTER_101 = 599.8999999999977, AFTER_102 = 599.7999999999977,
                 AFTER_6098 = 0.1999999999298044, AFTER_6099 = 0.0999999999298044;

TEST_P(WeatherRadar, VerticalValueRunsStopsAndRunsOnWithTheOffButton) {
    gauge.install();
    // Each step clicks first if asked, checks the first update's value, then runs the remaining
    // updates and checks the last; a one-update step checks only the first.
    struct Step {
        const char* what;
        bool click;  // before the updates
        int updates;
        double first, last;  // the vertical value at the first and the last of them
    };
    // The value falls by 0.1 per update only while on: load leaves it standing, the first click
    // makes the very next update 609.9, and the third click resumes at AFTER_101 rather than
    // restarting.
    const Step steps[] = {
        {"as loaded: still", false, 20, 610.0, 610.0},
        {"on: runs down", true, 100, AFTER_1, AFTER_100},
        {"off: stands", true, 50, AFTER_100, AFTER_100},
        {"on: goes on from there", true, 2, AFTER_101, AFTER_102},
        {"off", true, 1, AFTER_102, AFTER_102},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.click) click();
        EXPECT_EQ(update().second, step.first);
        if (step.updates > 1) {
            EXPECT_EQ(vertical_after(step.updates - 1), step.last);
        }
    }
}

// From 610 in steps of 0.1, update 6099 gives about 0.0999999999298 and one more step would give
// about -7e-11, so update 6100 shows 610 again and the next cycle repeats the same values.
TEST_P(WeatherRadar, VerticalValueWrapsToTheStartAfter6100Updates) {
    gauge.install();
    click();
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle + 1));
        double previous = 610.0;
        int out_of_order = 0;
        for (int n = 1; n <= 6097; ++n) {
            const double vertical = update().second;
            // Written as a negated conjunction so that a NaN, for which both comparisons are
            // false, also counts as out of order.
            if (!(vertical < previous && vertical > 0)) ++out_of_order;
            previous = vertical;
        }
        EXPECT_EQ(out_of_order, 0) << "every update steps down, staying above zero";
        EXPECT_EQ(update().second, AFTER_6098);
        EXPECT_EQ(update().second, AFTER_6099);
        EXPECT_EQ(update().second, 610.0) << "the 6100th step would fall below zero";
    }
    EXPECT_EQ(update().second, AFTER_1);
    EXPECT_EQ(update().second, AFTER_2);
}

TEST_P(WeatherRadar, HorizontalValueDropsTheFractionAndLeavesTheVariable) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value, shown;
    };
    // Truncation toward zero, not rounding: 2.9 gives 2, -2.9 gives -2 and -0.999 gives 0; the
    // smallest positive double also gives 0.
    const Case cases[] = {
        {0.0, 0.0},
        {2.9, 2.0},
        {-2.9, -2.0},
        {0.5, 0.0},
        {-0.999, 0.0},
        {123456.75, 123456.0},
        {2147483647.9, 2147483647.0},
        {-2147483648.9, -2147483648.0},
        // Beyond 32 bits: the nearest end of the range; not a number: 0.
        {2147483648.0, 2147483647.0},
        {-2147483649.0, -2147483648.0},
        {1e300, 2147483647.0},
        {-1e300, -2147483648.0},
        {inf, 2147483647.0},
        {-inf, -2147483648.0},
        {nan, 0.0},
        {4.9e-324, 0.0},
    };
    gauge.install();
    for (const auto& [value, shown] : cases) {
        // The variable is written directly; the update must show its truncation while leaving the
        // written value in place.
        weather().source_var_x.value = value;
        EXPECT_EQ(update().first, shown) << "value " << value;
        // NaN never equals itself, so its case checks with isnan.
        if (std::isnan(value))
            EXPECT_TRUE(std::isnan(weather().source_var_x.value)) << "the variable is not written";
        else
            EXPECT_EQ(weather().source_var_x.value, value) << "the variable is not written";
    }
}

TEST_P(WeatherRadar, TokenSixtyOneChangesNothingShown) {
    gauge.install();
    click();
    // Only the host's token changes between updates: source_var_y follows it, yet the horizontal
    // value stays at its load value 0 and the vertical still goes 609.9, 609.8, 609.7.
    for (double airspeed : {0.0, 250.0, -1e9}) {
        host.set_token(61, airspeed);
        const auto [horizontal, vertical] = update();
        EXPECT_EQ(weather().source_var_y.value, airspeed) << "the host refreshes the variable";
        EXPECT_EQ(horizontal, 0.0);
        EXPECT_LT(vertical, 610.0);
        EXPECT_GT(vertical, 609.6);
    }
}

TEST_P(WeatherRadar, OffButtonTogglesOnlyTheTwoIconsHiddenBits) {
    gauge.install();
    gauge.update();
    EXPECT_EQ(drawn(), (std::vector<std::size_t>{BACKGROUND, WEATHER, SCREEN_COVER, OFF_PRESSED}))
        << "as loaded: the cover and the pushed-in button both show";
    struct State {
        std::uint32_t cover, pressed;
        std::vector<std::size_t> drawn;
    };
    // On hides the cover so the weather shows and draws the pushed-in button; off is the reverse,
    // so exactly one of the two icons draws in each state.
    const State on = {HIDDEN, SHOWN, {BACKGROUND, WEATHER, OFF_PRESSED}};
    const State off = {SHOWN, HIDDEN, {BACKGROUND, WEATHER, SCREEN_COVER}};
    // Odd click counts are on because the radar stands still as loaded; seven clicks pass through
    // both states several times.
    for (int clicks = 1; clicks <= 7; ++clicks) {
        SCOPED_TRACE("click " + std::to_string(clicks));
        click();
        gauge.update();
        const State& expected = clicks % 2 == 1 ? on : off;
        EXPECT_EQ(flags(SCREEN_COVER), expected.cover);
        EXPECT_EQ(flags(OFF_PRESSED), expected.pressed);
        EXPECT_EQ(drawn(), expected.drawn);
        EXPECT_EQ(flags(BACKGROUND), 0x1u);
        EXPECT_EQ(flags(WEATHER), 0x7u);
    }
}

TEST_P(WeatherRadar, OnlyTheOffButtonsBoxTakesClicks) {
    gauge.install();
    struct Case {
        int x, y;
        bool taken;
    };
    // The box's four corners are taken; one pixel outside each edge, a point below and points on
    // the screen are not, and those refused clicks change no flag.
    const Case cases[] = {
        {10, 46, true},  {49, 75, true},   {49, 46, true},    {10, 75, true},
        {9, 60, false},  {50, 60, false},  {20, 45, false},   {20, 76, false},
        {20, 95, false}, {470, 55, false}, {250, 150, false},
    };
    for (auto [x, y, taken] : cases) EXPECT_EQ(gauge.click(x, y), taken) << x << "," << y;
    EXPECT_EQ(flags(OFF_PRESSED), HIDDEN) << "four clicks inside: on, off, on, off";
    EXPECT_EQ(flags(SCREEN_COVER), SHOWN);
}

TEST_P(WeatherRadar, HandlerTogglesAsAClickWhateverItIsHandedAndReturnsZero) {
    gauge.install();
    // Entry 1 of the mouse list, called directly as the host would call it, with no coordinate
    // test in front.
    const MouseHandler handler = gauge.mouse_list()[1].handler;
    MousePoint far_away{-5000, 99999};
    struct Call {
        MousePoint* point;
        std::uint32_t flags;
        bool on;          // after the call
        double vertical;  // at the update after it
    };
    // Neither the point, null or far off the gauge, nor the flags matter: each call toggles, so
    // the value moves after the first and third calls (609.9, then 609.8) and stands after the
    // others.
    const Call calls[] = {
        {nullptr, 0, true, AFTER_1},
        {nullptr, 0xFFFFFFFF, false, AFTER_1},
        {&far_away, 0, true, AFTER_2},
        {&far_away, 0x20000000, false, AFTER_2},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(std::string(call.point == nullptr ? "null point" : "a point") + ", flags " +
                     std::to_string(call.flags));
        EXPECT_EQ(handler(call.point, call.flags), 0);
        EXPECT_EQ(flags(SCREEN_COVER), call.on ? HIDDEN : SHOWN);
        EXPECT_EQ(flags(OFF_PRESSED), call.on ? SHOWN : HIDDEN);
        EXPECT_EQ(update().second, call.vertical);
    }
}

TEST_P(WeatherRadar, StateOutlastsKillAndInstall) {
    gauge.install();
    click();
    // On for 100 updates, standing at AFTER_100 when killed.
    vertical_after(100);
    gauge.kill();
    EXPECT_EQ(flags(SCREEN_COVER), HIDDEN) << "kill resets nothing";
    EXPECT_EQ(flags(OFF_PRESSED), SHOWN);

    gauge.install();
    EXPECT_EQ(update().second, AFTER_101) << "still on, going on from where it stood";
    EXPECT_EQ(drawn(), (std::vector<std::size_t>{BACKGROUND, WEATHER, OFF_PRESSED}));
    // Off this time, then killed and reinstalled: five updates leave the value at AFTER_101.
    click();
    gauge.kill();
    gauge.install();
    EXPECT_EQ(vertical_after(5), AFTER_101) << "still off";
    EXPECT_EQ(flags(SCREEN_COVER), SHOWN);
    EXPECT_EQ(flags(OFF_PRESSED), HIDDEN);
}

TEST_P(WeatherRadar, FreshInstanceStartsFromTheStateAtLoad) {
    gauge.install();
    click();
    vertical_after(10);
    gauge.kill();
    // A second instance loaded into the same host after the first was switched on, moved and
    // killed; its first update must show the load values 0 and 610.
    auto fresh = support::load_module(host, "weatherradar", GetParam());
    auto fresh_gauge = fresh->gauge(TITLE);
    // No element of the fresh instance starts with the hidden bit, though the first instance ended
    // with its cover hidden.
    for (ElementHeader* element : fresh_gauge.elements()) EXPECT_EQ(element->draw_flags & DRAW_HIDDEN, 0u);
    fresh_gauge.install();
    fresh_gauge.update();
    EXPECT_EQ(fresh_gauge.shown(WEATHER), (std::vector<double>{0.0, 610.0}));
}

// ---- What the panel shows ----

// The screen's glass on the face, x 80 to 419 and y 22 to 276; inside it, clear of its rounded corners.
struct Area {
    // Bounds are inclusive on all four sides, so a width is right minus left plus one.
    int left, top, right, bottom;  // inclusive
    bool contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};
constexpr Area GLASS = {80, 22, 419, 276};
constexpr Area GLASS_INSIDE = {90, 32, 409, 266};
// Where the pushed-in button's bitmap is drawn, top-left at (10, 46); it reaches two pixels
// further right and down than the box that takes clicks.
constexpr Area OFF_PRESSED_PLACE = {10, 46, 51, 77};
constexpr Area SCREEN_COVER_PLACE = {64, 0, 434, 305};
// The olive of the glass and its three darker bands.
constexpr Rgb GLASS_SHADES[] = {{68, 88, 36}, {51, 66, 27}, {34, 44, 18}, {17, 22, 9}};

// Each test starts installed and initialized; the four bitmaps are loaded when the fixture is
// built, and a missing one throws there and fails the test.
class RadarPicture : public WeatherRadar {
  protected:
    void SetUp() override {
        gauge.install();
        gauge.initialize();
    }
    standin::Bitmap bitmap(std::int32_t id) const {
        auto loaded = module->image().load_bitmap(id);
        if (!loaded) throw std::runtime_error("no bitmap " + std::to_string(id));
        return *loaded;
    }
    Picture picture() {
        gauge.draw();
        return standin::render(host, gauge);
    }
    // Pixels of an area where the picture is not the bitmap drawn with its top-left corner at (left, top).
    static int differing(const Picture& picture, const Area& area, const standin::Bitmap& bitmap, int left,
                         int top) {
        // Each pixel is compared with the bitmap's colour made opaque, reading the bitmap at the
        // pixel minus (left, top); the cover, placed at (64, 0), is read from its own origin.
        int count = 0;
        for (int y = area.top; y <= area.bottom; ++y)
            for (int x = area.left; x <= area.right; ++x)
                if (!(picture.at(x, y) == standin::opaque(bitmap.colour_at(x - left, y - top)))) ++count;
        return count;
    }

    const standin::Bitmap background = bitmap(4096);
    const standin::Bitmap weather_bitmap = bitmap(8195);
    const standin::Bitmap cover = bitmap(12288);
    const standin::Bitmap pressed = bitmap(12291);
};

TEST_P(RadarPicture, WhileOffTheCoverHidesTheWeather) {
    gauge.update();
    const Picture as_loaded = picture();
    EXPECT_EQ(differing(as_loaded, SCREEN_COVER_PLACE, cover, 64, 0), 0);
    // On for 300 updates so the weather has moved 30 rows, then off again for 20.
    click();
    vertical_after(300);
    click();
    vertical_after(20);
    EXPECT_EQ(differing(picture(), SCREEN_COVER_PLACE, cover, 64, 0), 0)
        << "switched off again after the weather moved";
}

TEST_P(RadarPicture, WhileOnTheWeatherShowsThroughTheGlassAndNowhereElse) {
    click();
    // Updates since the last picture, and whether storm cells are in view then: after 6099 updates the
    // glass shows the top of the weather picture, where there are only faint specks.
    const std::pair<int, bool> steps[] = {{1, true}, {1999, true}, {2000, true}, {2099, false}};
    for (const auto& [updates, storms_in_view] : steps) {
        // The counts add up, so the pictures come after 1, 2000, 4000 and 6099 updates in all.
        const double vertical = vertical_after(updates);
        SCOPED_TRACE("vertical value " + std::to_string(vertical));
        const Picture shown = picture();
        // Inside the glass: the weather picture, one row a unit of the value, so that the glass's top row
        // shows the picture's row at the value (rounded) plus one.
        const int first_row = static_cast<int>(std::lround(vertical)) + 1;
        // After the first update, 609.9 rounds to 610 and first_row is 611, so the bitmap is
        // placed 611 rows above the glass's top; the glass's 10-pixel border is not compared.
        EXPECT_EQ(differing(shown, GLASS_INSIDE, weather_bitmap, GLASS.left, GLASS.top - first_row), 0);
        int glass_shown = 0, off_the_face = 0, storm = 0;
        for (int y = 0; y < shown.height; ++y)
            for (int x = 0; x < shown.width; ++x) {
                // Only the colour is kept, so comparison with the olive shades ignores the
                // rendered alpha.
                const Rgb colour = {shown.at(x, y).red, shown.at(x, y).green, shown.at(x, y).blue};
                if (GLASS_INSIDE.contains(x, y)) {
                    for (Rgb shade : GLASS_SHADES)
                        if (colour == shade) ++glass_shown;
                    // A pixel above 200 in red or green counts as part of a storm cell.
                    if (colour.red > 200 || colour.green > 200) ++storm;
                } else if (!GLASS.contains(x, y)) {
                    // The glass's 10-pixel border is checked by neither branch; off the glass the
                    // face must show, with the pushed-in bitmap in its place since the radar is
                    // on.
                    const Rgb face = OFF_PRESSED_PLACE.contains(x, y) ? pressed.colour_at(x - 10, y - 46)
                                                                      : background.colour_at(x, y);
                    if (!(shown.at(x, y) == standin::opaque(face))) ++off_the_face;
                }
            }
        EXPECT_EQ(glass_shown, 0) << "the weather covers the whole glass";
        EXPECT_EQ(off_the_face, 0) << "frame, colour strip and buttons stay as the face has them";
        if (storms_in_view) {
            EXPECT_GT(storm, 2000) << "storm cells in view";
        } else {
            EXPECT_EQ(storm, 0) << "nothing but faint specks";
        }
    }
}

TEST_P(RadarPicture, FallingValueMovesTheStormsDown) {
    click();
    // 300 updates give about 580 and 100 more about 570, ten rows apart.
    const double first = vertical_after(300), second = vertical_after(100);
    ASSERT_NEAR(first - second, 10.0, 1e-6);
    gauge.update();
    const Picture later = picture();
    // The same weather, rows 10 further down (the update between picture and value adds a tenth of a row).
    int moved = 0, elsewhere = 0;
    for (int y = GLASS_INSIDE.top + 10; y <= GLASS_INSIDE.bottom; ++y)
        for (int x = GLASS_INSIDE.left; x <= GLASS_INSIDE.right; ++x) {
            // The later picture is one update past second, at about 569.9, which still rounds to
            // 570, ten below lround(first); so row y now shows the bitmap row shown at y minus 10
            // then, which is why the loop starts 10 rows down.
            const int row_then = y - 10 - GLASS.top + static_cast<int>(std::lround(first)) + 1;
            const Rgb then = weather_bitmap.colour_at(x - GLASS.left, row_then);
            if (later.at(x, y) == standin::opaque(then))
                ++moved;
            else
                ++elsewhere;
        }
    EXPECT_EQ(elsewhere, 0);
    EXPECT_GT(moved, 0);
}

TEST_P(RadarPicture, PressedButtonShowsExactlyWhileOnOnceClicked) {
    const Area button = OFF_PRESSED_PLACE;
    gauge.update();
    EXPECT_EQ(differing(picture(), button, pressed, 10, 46), 0) << "as loaded";
    for (int clicks = 1; clicks <= 4; ++clicks) {
        click();
        gauge.update();
        const Picture shown = picture();
        // Odd clicks switch on and show the pushed-in bitmap; even ones switch off, and the
        // background's own pixels at that place show.
        if (clicks % 2 == 1) {
            EXPECT_EQ(differing(shown, button, pressed, 10, 46), 0) << "on, click " << clicks;
        } else {
            EXPECT_EQ(differing(shown, button, background, 0, 0), 0) << "off, click " << clicks;
        }
    }
    // Four clicks leave the radar off, so the picture compared here shows the raised button.
    EXPECT_GT(differing(picture(), button, pressed, 10, 46), 100)
        << "the raised and pushed-in buttons differ";
}

// Both fixtures run every test once per binary form, each named so or gau.
INSTANTIATE_TEST_SUITE_P(Binaries, RadarPicture, ::testing::ValuesIn(support::module_binaries()),
                         [](const auto& info) { return support::binary_name(info.param); });

INSTANTIATE_TEST_SUITE_P(Binaries, WeatherRadar, ::testing::ValuesIn(support::module_binaries()),
                         [](const auto& info) { return support::binary_name(info.param); });

}  // namespace
