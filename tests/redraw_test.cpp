// Which frames draw a gauge's picture again, on both binaries. The host's frame follows what the picture is
// made of (each element's value after its callback, the hidden bits, the texts and their colours, a moving
// picture's offsets, the light), not the element records: a word the host owns, or a value that changes
// nothing drawn, leaves the picture as it is. Whatever it decides, the picture it keeps is always the one a
// fresh drawing gives.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "framework/moving_image.h"
#include "framework/string_element.h"
#include "host/render/frame.h"
#include "host/render/render.h"
#include "support.h"

using namespace gauge;
using standin::Gauge;
using standin::Host;
using standin::Light;

namespace {

// Host variables.
constexpr std::int32_t AIRSPEED = 61;
constexpr std::int32_t DME_POWER = 773, DME1_DISTANCE = 31, DME1_GROUND_SPEED = 32;

// Drawing order of a DME indicator.
enum DmeElement : std::size_t { FACE, TEST_BUTTON, READOUT_WINDOW, DISTANCE_WINDOW, KTS_KNOB, OFF_KNOB };
// The mode area of a DME face: OFF -> MIN -> KTS -> MIN ...
constexpr int MODE_X = 150, MODE_Y = 160;

// What one frame did to the picture.
struct Drawn {
    bool again;      // the picture was drawn again
    bool different;  // and came out different
    friend bool operator==(const Drawn&, const Drawn&) = default;
};
std::ostream& operator<<(std::ostream& out, const Drawn& drawn) {
    return out << (drawn.again ? (drawn.different ? "drawn again, different" : "drawn again, the same")
                               : "not drawn again");
}
constexpr Drawn KEPT = {false, false}, REDRAWN = {true, true}, REDRAWN_ALIKE = {true, false};

class Redraw : public ::testing::TestWithParam<support::Binary> {
  protected:
    Host host;
    standin::Frame frame;
    Light light = Light::day;

    std::unique_ptr<standin::Module> load(const std::string& module) {
        return support::load_module(host, module, GetParam());
    }
    // A frame as the panel runs it: the tick counter steps on, the gauge is updated, generated and drawn,
    // and the kept picture brought up to date.
    Drawn next_frame(Gauge& gauge) {
        host.advance_tick();
        gauge.update();
        gauge.generate(0);
        gauge.draw();
        const std::uint64_t drawings = frame.drawings();
        const bool different = frame.update(host.tree(gauge.root()), light);
        const standin::Picture fresh = standin::render(host, gauge, light);
        EXPECT_TRUE(frame.picture().width == fresh.width && frame.picture().pixels == fresh.pixels)
            << "the kept picture is not the gauge's picture now";
        return {frame.drawings() != drawings, different};
    }
};

// A change made between two frames, and what the second frame does to the picture.
struct Change {
    const char* what;
    std::function<void()> make;
    Drawn drawn;
};

TEST_P(Redraw, PoweredDmeStandingStillIsNotDrawnAgainAsTheTickMoves) {
    auto module = load("dmepanel");
    Gauge dme = module->gauge("dme1");
    host.set_token(DME_POWER, 1);
    host.set_token(DME1_DISTANCE, 25.7);
    host.set_token(DME1_GROUND_SPEED, 150.4);
    dme.install();
    dme.initialize();
    for (int click = 0; click < 2; ++click) ASSERT_TRUE(dme.click(MODE_X, MODE_Y));  // KTS
    EXPECT_EQ(next_frame(dme), REDRAWN) << "the first frame";
    ASSERT_EQ(dme.text(DISTANCE_WINDOW), "25.7");
    ASSERT_EQ(dme.text(READOUT_WINDOW), "150");
    for (int i = 0; i < 10; ++i) {
        const double tick = host.token(standin::TICK_TOKEN);
        EXPECT_EQ(next_frame(dme), KEPT) << "tick " << tick + 1;
        // The lower window's callback hands back the tick: its element's value moves, its text does not.
        EXPECT_EQ(dme.shown_value(READOUT_WINDOW), tick + 1);
    }
    EXPECT_EQ(frame.drawings(), 1u);
}

TEST_P(Redraw, DmeIsDrawnAgainForItsTextsTheirColoursAndTheLight) {
    auto module = load("dmepanel");
    Gauge dme = module->gauge("dme1");
    host.set_token(DME_POWER, 1);
    host.set_token(DME1_DISTANCE, 25.7);
    host.set_token(DME1_GROUND_SPEED, 150.4);
    dme.install();
    dme.initialize();
    for (int click = 0; click < 2; ++click) ASSERT_TRUE(dme.click(MODE_X, MODE_Y));  // KTS
    next_frame(dme);
    auto& distance = reinterpret_cast<StringElement&>(dme.element(DISTANCE_WINDOW));
    const std::uint32_t text_color = distance.text_color;
    const Change changes[] = {
        {"the tick alone", [] {}, KEPT},
        {"a distance that reads the same", [&] { host.set_token(DME1_DISTANCE, 25.74); }, KEPT},
        {"the distance's text", [&] { host.set_token(DME1_DISTANCE, 31.2); }, REDRAWN},
        {"the ground speed's text", [&] { host.set_token(DME1_GROUND_SPEED, 161); }, REDRAWN},
        {"a host-owned word of a text record", [&] { distance.host_words_a[3] ^= 0x5a5a; }, KEPT},
        {"the text colour", [&] { distance.text_color = colorref(40, 200, 90); }, REDRAWN},
        {"the text colour rewritten as it is", [&] { distance.text_color = colorref(40, 200, 90); }, KEPT},
        {"the text colour back", [&] { distance.text_color = text_color; }, REDRAWN},
        {"the background colour", [&] { distance.background_color = colorref(0, 0, 60); }, REDRAWN},
        {"the light", [&] { light = Light::night; }, REDRAWN},
        {"the night going on", [] {}, KEPT},
        {"the day again", [&] { light = Light::day; }, REDRAWN},
    };
    for (const Change& change : changes) {
        change.make();
        EXPECT_EQ(next_frame(dme), change.drawn) << change.what;
    }
}

TEST_P(Redraw, UnpoweredDmeIsDrawnAgainForItsHiddenBitsOnly) {
    auto module = load("dmepanel");
    Gauge dme = module->gauge("dme1");
    dme.install();
    dme.initialize();
    next_frame(dme);
    auto& distance = reinterpret_cast<StringElement&>(dme.element(DISTANCE_WINDOW));
    auto shown = [&](DmeElement element) { return (dme.element(element).draw_flags & DRAW_HIDDEN) == 0; };
    ASSERT_EQ(dme.text(DISTANCE_WINDOW), "    ");
    ASSERT_TRUE(shown(OFF_KNOB));
    const Change changes[] = {
        // OFF to MIN: the OFF knob hides; the windows stay blank without power.
        {"the knob turned from OFF", [&] { ASSERT_TRUE(dme.click(MODE_X, MODE_Y)); }, REDRAWN},
        {"MIN standing", [] {}, KEPT},
        {"MIN to KTS", [&] { ASSERT_TRUE(dme.click(MODE_X, MODE_Y)); }, REDRAWN},
        // A blank window shows no character in its colour: drawn again, it comes out the same.
        {"the colour of a blank text", [&] { distance.text_color = colorref(40, 200, 90); }, REDRAWN_ALIKE},
        {"KTS standing", [] {}, KEPT},
    };
    for (const Change& change : changes) {
        change.make();
        EXPECT_EQ(next_frame(dme), change.drawn) << change.what;
    }
    EXPECT_FALSE(shown(OFF_KNOB));
    EXPECT_TRUE(shown(KTS_KNOB));
}

TEST_P(Redraw, NeedleIsDrawnAgainWhenItsValueTurnsIt) {
    auto module = load("airspeed");
    Gauge asi = module->gauge("K80 ASI");
    asi.install();
    asi.initialize();
    constexpr std::size_t NORMAL_NEEDLE = 4;
    struct Case {
        double knots;
        Drawn drawn;
    };
    // Below 0 knots the needle rests on the scale's first mark, whatever the value.
    const Case cases[] = {
        {120, REDRAWN}, {120, KEPT}, {121, REDRAWN}, {-20, REDRAWN}, {-40, KEPT}, {0, KEPT}, {0.5, REDRAWN},
    };
    next_frame(asi);
    for (const Case& c : cases) {
        host.set_token(AIRSPEED, c.knots);
        EXPECT_EQ(next_frame(asi), c.drawn) << c.knots << " knots";
        EXPECT_EQ(asi.shown_value(NORMAL_NEEDLE), c.knots) << "the callback shows the value itself";
    }
}

// Each dial's needle swept across its scale and back, by day and at night with its lit set: every frame
// draws only the box the needle left and entered, and the picture kept is the one a fresh drawing gives.
TEST_P(Redraw, DialsSweptByTheirNeedlesKeepTheirPictures) {
    struct Dial {
        const char* module;
        const char* title;
        std::int32_t token;
        double low, high;  // a little beyond the scale at both ends
        const char* lit;   // the named variable that switches to the lit set
    };
    const Dial dials[] = {
        {"airspeed", "K80 ASI", AIRSPEED, -20, 280, "asi1_on"},
        {"vertspeed", "WLM K80 VSI", 65, -8000, 8000, "vsi_on"},
        {"airtemp", "WLM K80 Temp gauge", 350, -0.26, 0.26, "oat_on"},
    };
    constexpr int STEPS = 24;
    for (const Dial& dial : dials) {
        SCOPED_TRACE(dial.title);
        auto module = load(dial.module);
        Gauge gauge = module->gauge(dial.title);
        gauge.install();
        gauge.initialize();
        frame = {};
        for (const Light shown : {Light::day, Light::night}) {
            light = shown;
            host.set_named_var(dial.lit, shown == Light::night ? 1 : 0);
            int drawn = 0;
            for (int step = 0; step <= 2 * STEPS; ++step) {
                const int place = step <= STEPS ? step : 2 * STEPS - step;
                host.set_token(dial.token, dial.low + (dial.high - dial.low) * place / STEPS);
                drawn += next_frame(gauge).again;
                EXPECT_FALSE(frame.last_drawn() ==
                                 (standin::PixelBox{0, 0, frame.picture().width, frame.picture().height}) &&
                             step > 0)
                    << "step " << step << " drew the whole picture";
            }
            EXPECT_GE(drawn, 2 * STEPS - 4) << "the needle stands still at the ends of the scale only";
        }
    }
}

// The weather moves a tenth of a pixel an update: the screen is drawn again when it has moved a whole pixel.
TEST_P(Redraw, MovingPictureIsDrawnAgainWhenItsOffsetsChange) {
    auto module = load("weatherradar");
    Gauge radar = module->gauge("Harlan RDR-40 Weather Radar");
    radar.install();
    radar.initialize();
    constexpr std::size_t WEATHER = 1;
    next_frame(radar);
    ASSERT_TRUE(radar.click(20, 55));  // on
    EXPECT_EQ(next_frame(radar), REDRAWN) << "the cover taken away";
    const auto& weather = reinterpret_cast<const MovingImageElement&>(radar.element(WEATHER));
    auto offsets = standin::moving_offset(weather, radar.shown(WEATHER));
    int moves = 0;
    for (int update = 0; update < 40; ++update) {
        const Drawn drawn = next_frame(radar);
        const auto now = standin::moving_offset(weather, radar.shown(WEATHER));
        EXPECT_EQ(drawn, now != offsets ? REDRAWN : KEPT) << "update " << update;
        moves += now != offsets;
        offsets = now;
    }
    EXPECT_EQ(moves, 4);
}

INSTANTIATE_TEST_SUITE_P(Binaries, Redraw, ::testing::ValuesIn(support::module_binaries()),
                         [](const auto& info) { return support::binary_name(info.param); });

}  // namespace
