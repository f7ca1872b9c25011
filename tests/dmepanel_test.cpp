// The DME panel driven as the host drives it, on both binaries: host variables in, updates, clicks at
// pixels of the gauges; out come the texts of the windows, the pictures drawn, the key events and the calls
// into the sound library.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>

#include "framework/icon.h"
#include "framework/static_image.h"
#include "framework/string_element.h"
#include "host/render/render.h"
#include "support.h"

using namespace gauge;
using standin::Gauge;
using standin::Host;
using standin::Module;
using support::address;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Host variables.
constexpr std::int32_t TICKS = 1;
constexpr std::int32_t POWER = 773;
constexpr std::int32_t DISTANCE_1 = 31, GROUND_SPEED_1 = 32;
constexpr std::int32_t DISTANCE_2 = 35, GROUND_SPEED_2 = 36;

// Drawing order of a DME indicator and of an audio switch.
enum DmeElement : std::size_t { FACE, TEST_BUTTON, READOUT_WINDOW, DISTANCE_WINDOW, KTS_KNOB, OFF_KNOB };
enum SwitchElement : std::size_t { SWITCH_BASE, KNOB_OFF, KNOB_ON };

// Pixels inside the mouse areas of the faces.
struct Pixel {
    int x, y;
};
constexpr Pixel MODE_AREA = {150, 160};
constexpr Pixel OFF_AREA = {150, 181};
constexpr Pixel TEST_AREA = {181, 41};
constexpr Pixel SWITCH_LEFT = {8, 15};
constexpr Pixel SWITCH_RIGHT = {24, 15};

// What the windows show: the upper (distance) and the lower (minutes or knots).
struct Texts {
    std::string upper, lower;
    friend bool operator==(const Texts&, const Texts&) = default;
};
std::ostream& operator<<(std::ostream& out, const Texts& texts) {
    return out << "\"" << texts.upper << "\" / \"" << texts.lower << "\"";
}
const Texts BLANK = {"    ", "   "};
const Texts DASHES = {"----", "---"};
const Texts EIGHTS = {"8888", "888"};

using Events = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// One instance of the module and a driver for each of its gauges.
struct Panel {
    Panel(Host& host, support::Binary binary)
        : module(support::load_module(host, "dmepanel", binary)),
          dme1(module->gauge("dme1")),
          dme2(module->gauge("dme2")),
          dme1vol(module->gauge("dme1vol")),
          dme2vol(module->gauge("dme2vol")) {}
    std::unique_ptr<Module> module;
    Gauge dme1, dme2, dme1vol, dme2vol;
};

class DmePanel : public ::testing::TestWithParam<support::Binary> {
  protected:
    Host host;
    std::vector<std::unique_ptr<Panel>> panels;

    void SetUp() override { reload(); }
    // A fresh instance of the module, every state as at load. The earlier ones stay loaded.
    void reload() { panels.push_back(std::make_unique<Panel>(host, GetParam())); }
    Module& module() { return *panels.back()->module; }
    Gauge& dme1() { return panels.back()->dme1; }
    Gauge& dme2() { return panels.back()->dme2; }
    Gauge& dme1vol() { return panels.back()->dme1vol; }
    Gauge& dme2vol() { return panels.back()->dme2vol; }

    static void click(Gauge& gauge, Pixel at) {
        EXPECT_TRUE(gauge.click(at.x, at.y)) << "no mouse area at " << at.x << "," << at.y;
    }
    // An update at this tick, and the texts it leaves in the windows.
    Texts update(Gauge& dme, double tick) {
        host.set_token(TICKS, tick);
        dme.update();
        return texts(dme);
    }
    static Texts texts(const Gauge& dme) { return {dme.text(DISTANCE_WINDOW), dme.text(READOUT_WINDOW)}; }
    static bool shown(Gauge& gauge, std::size_t element) {
        return (gauge.element(element).draw_flags & DRAW_HIDDEN) == 0;
    }
    // The elements the host draws, by drawing-order index.
    static std::vector<std::size_t> drawn(Gauge& gauge) {
        std::vector<std::size_t> indices;
        const auto order = gauge.elements();
        for (ElementHeader* element : gauge.draw())
            indices.push_back(std::find(order.begin(), order.end(), element) - order.begin());
        return indices;
    }
    int plays() {
        int count = 0;
        for (const auto& call : host.sound().calls()) count += call.operation == "sound_play";
        return count;
    }
    // A powered unit 1 at 25.7 miles and 150.4 knots, installed.
    void powered_dme1() {
        host.set_token(POWER, 1);
        host.set_token(DISTANCE_1, 25.7);
        host.set_token(GROUND_SPEED_1, 150.4);
        dme1().install();
    }
};

// ---------------------------------------------------------------------------------------------------------
// The records as the host finds them.

// The headers' fields are in gauges/dmepanel/records.golden; the version resource only the .gau carries.
TEST_P(DmePanel, GaugeFileCarriesItsVersion) {
    if (auto version = module().image().version_info()) {
        EXPECT_EQ(version->string("FileDescription"), "Flight Simulator 2000 Gauge");
        EXPECT_EQ(version->file_version, (std::array<std::uint16_t, 4>{1, 0, 0, 0}));
    } else {
        EXPECT_EQ(GetParam(), support::Binary::shared_object) << "the .gau carries its version";
    }
}

TEST_P(DmePanel, SharedRoutinesActOnTheDme1TreeWhicheverHeaderCallsThem) {
    const std::uint32_t dme1_root = address(dme1().root());
    for (Gauge* gauge : {&dme1(), &dme2(), &dme1vol(), &dme2vol()}) {
        SCOPED_TRACE(gauge->header().title);
        host.clear_calls();
        GaugeHeader& header = gauge->header();
        header.install_routine(module().image().resource_handle());
        header.initialize_routine();
        header.update_routine();
        header.generate_routine(3);
        header.draw_routine();
        header.query_routine();
        header.kill_routine();
        host.check();
        // Updating the tree runs the upper window's text, which reads the distance itself.
        std::vector<standin::HostCall> calls;
        for (const auto& call : host.calls())
            if (call.operation != "read_token_var") calls.push_back(call);
        std::vector<std::string> operations;
        for (const auto& call : calls) operations.push_back(call.operation);
        EXPECT_EQ(operations, (std::vector<std::string>{"install_elements", "initialize_elements",
                                                        "update_elements", "generate_elements",
                                                        "draw_elements", "query_elements", "kill_elements"}));
        for (const auto& call : calls) EXPECT_EQ(call.words[0], dme1_root) << call.operation;
        EXPECT_EQ(calls[3].words[1], 3u);
    }
    EXPECT_TRUE(host.sound().calls().empty()) << "the shared routines leave the click sound alone";
}

// A service callback finds the tree it works on through the header the host hands it: handed another
// gauge's header, it sets that gauge's pictures from its own state.
TEST_P(DmePanel, ServiceCallbacksReachTheTreeOfTheHeaderTheyAreGiven) {
    host.set_token(POWER, 1);
    for (Gauge* gauge : {&dme1(), &dme2(), &dme1vol(), &dme2vol()}) gauge->install();
    click(dme1(), MODE_AREA);
    click(dme1(), MODE_AREA);  // unit 1 at KTS, unit 2 left at OFF
    dme1().header().service_callback(&dme2().header(), SERVICE_UPDATE, 0);
    EXPECT_TRUE(shown(dme2(), KTS_KNOB));
    EXPECT_FALSE(shown(dme2(), OFF_KNOB));
    EXPECT_FALSE(shown(dme1(), KTS_KNOB)) << "its own tree untouched";

    click(dme1vol(), SWITCH_RIGHT);  // switch 1 on, switch 2 left off
    dme1vol().header().service_callback(&dme2vol().header(), SERVICE_UPDATE, 0);
    EXPECT_TRUE(shown(dme2vol(), KNOB_ON));
    EXPECT_FALSE(shown(dme2vol(), KNOB_OFF));
    host.check();
}

// The power record is the first of a table of 37 that both units share; each unit has its own speed, tick
// and distance records. The update reads power, speed, tick and distance; the upper window's text reads
// the distance again as it stands when the host updates the elements.
TEST_P(DmePanel, UpdateReadsItsVariablesInOrderAndTheTextReadsTheDistanceAgain) {
    dme1().install();
    dme2().install();
    std::vector<std::uint32_t> read[2];
    for (Gauge* dme : {&dme1(), &dme2()}) {
        host.clear_calls();
        dme->update();
        for (const auto& call : host.calls()) {
            ASSERT_EQ(call.operation, "read_token_var");
            read[dme == &dme1() ? 0 : 1].push_back(call.words[0]);
        }
    }
    auto tokens_of = [](const std::vector<std::uint32_t>& records) {
        std::vector<std::int32_t> tokens;
        for (std::uint32_t record : records)
            tokens.push_back(reinterpret_cast<const ModuleVar*>(std::uintptr_t{record})->token_id);
        return tokens;
    };
    EXPECT_EQ(tokens_of(read[0]), (std::vector<std::int32_t>{773, 32, 1, 31, 31}));
    EXPECT_EQ(tokens_of(read[1]), (std::vector<std::int32_t>{773, 36, 1, 35, 35}));
    EXPECT_EQ(read[0][3], read[0][4]) << "the distance record of the update and of the text";
    EXPECT_EQ(read[0][0], read[1][0]) << "one power record for both units";
    for (std::size_t i = 1; i < 5; ++i) EXPECT_NE(read[0][i], read[1][i]) << "read " << i;

    // The TEST button reads the unit's own tick record.
    host.clear_calls();
    click(dme2(), TEST_AREA);
    ASSERT_EQ(host.calls().size(), 1u);
    EXPECT_EQ(host.calls()[0].words[0], read[1][2]);

    // The table the power record opens, as the module holds it.
    const auto* table = reinterpret_cast<const ModuleVar*>(std::uintptr_t{read[0][0]});
    const std::int32_t tokens[37] = {773, 619, 1,  73, 2,  354, 858, 44,  40,  45,  41, 25, 43,
                                     49,  42,  50, 54, 28, 52,  58,  20,  39,  81,  86, 77, 79,
                                     80,  60,  65, 61, 69, 783, 103, 107, 112, 285, 279};
    for (int i = 0; i < 37; ++i) EXPECT_EQ(table[i].token_id, tokens[i]) << "entry " << i;
}

// ---------------------------------------------------------------------------------------------------------
// The click sound.

TEST_P(DmePanel, ClickSoundFollowsTheLibrarysResults) {
    using Ops = std::vector<std::string>;
    struct Case {
        const char* name;
        std::vector<std::int32_t> load, play;  // scripted results, in call order
        int clicks;                            // on the mode area, between install and kill
        Ops calls;                             // into the library, in order
        std::vector<std::int32_t> results;
    };
    // clang-format off
    const Case cases[] = {
        {"load 1, plays", {1}, {1, 1}, 2,
         {"sound_load", "sound_play", "sound_play", "sound_release"}, {1, 1, 1, 1}},
        {"load 0: silent, no reload, still released", {0}, {}, 2,
         {"sound_load", "sound_release"}, {0, 1}},
        {"load 2 counts as loaded", {2}, {1}, 1,
         {"sound_load", "sound_play", "sound_release"}, {2, 1, 1}},
        {"play 0, reload 1: plays again", {1, 1}, {0, 1}, 1,
         {"sound_load", "sound_play", "sound_load", "sound_play", "sound_release"}, {1, 0, 1, 1, 1}},
        {"play 0, reload 0: silent from then on", {1, 0}, {0}, 3,
         {"sound_load", "sound_play", "sound_load", "sound_release"}, {1, 0, 0, 1}},
        {"play 0, reload 2: no second play, the next click plays", {1, 2}, {0, 1}, 2,
         {"sound_load", "sound_play", "sound_load", "sound_play", "sound_release"}, {1, 0, 2, 1, 1}},
        {"two failed plays in a row reload twice", {1, 1, 1}, {0, 0, 0, 0}, 2,
         {"sound_load", "sound_play", "sound_load", "sound_play", "sound_play", "sound_load", "sound_play",
          "sound_release"}, {1, 0, 1, 0, 0, 1, 0, 1}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reload();
        host.sound().clear_calls();
        for (std::int32_t result : c.load) host.sound().script_load({result});
        for (std::int32_t result : c.play) host.sound().script_play({result});
        dme1().install();
        for (int i = 0; i < c.clicks; ++i) click(dme1(), MODE_AREA);
        dme1().kill();
        EXPECT_TRUE(host.sound().script_used_up());
        const auto& calls = host.sound().calls();
        EXPECT_EQ(host.sound().operations(), c.calls);
        std::vector<std::int32_t> results;
        for (const auto& call : calls) results.push_back(call.result);
        EXPECT_EQ(results, c.results);
        // Every call names the one record: its handle's address, the file, and the handle it holds.
        const std::uint32_t handle_address = calls.front().handle_address;
        std::int32_t handle = 0;
        for (const auto& call : calls) {
            if (call.operation == "sound_play") {
                EXPECT_EQ(call.handle, handle);
                EXPECT_EQ(call.second_word, 0);
            } else {
                EXPECT_EQ(call.handle_address, handle_address) << call.operation;
                handle = call.handle;
            }
            if (call.operation == "sound_load") {
                EXPECT_EQ(call.path, "Sound\\K80tinytog.wav");
            }
        }
        host.sound().set_default_load_result(1);
        host.sound().set_default_play_result(1);
    }
}

TEST_P(DmePanel, EachGaugeHasItsOwnClickSound) {
    host.sound().script_load({0, 1, 1, 1});  // dme1's load fails
    for (Gauge* gauge : {&dme1(), &dme2(), &dme1vol(), &dme2vol()}) gauge->install();
    std::set<std::uint32_t> records;
    for (const auto& call : host.sound().calls()) records.insert(call.handle_address);
    EXPECT_EQ(records.size(), 4u) << "four records";

    host.sound().clear_calls();
    click(dme1(), MODE_AREA);
    click(dme1(), OFF_AREA);
    EXPECT_TRUE(host.sound().calls().empty()) << "dme1 is silent";
    click(dme2(), MODE_AREA);
    click(dme1vol(), SWITCH_RIGHT);
    click(dme2vol(), SWITCH_RIGHT);
    EXPECT_EQ(host.sound().operations(),
              (std::vector<std::string>{"sound_play", "sound_play", "sound_play"}));
    std::set<std::int32_t> handles;
    for (const auto& call : host.sound().calls()) handles.insert(call.handle);
    EXPECT_EQ(handles.size(), 3u);

    // The TEST button plays nothing.
    host.sound().clear_calls();
    click(dme2(), TEST_AREA);
    EXPECT_TRUE(host.sound().calls().empty());

    // Kill releases each record, the failed one too.
    for (Gauge* gauge : {&dme1(), &dme2(), &dme1vol(), &dme2vol()}) gauge->kill();
    EXPECT_EQ(host.sound().operations(), std::vector<std::string>(4, "sound_release"));
}

// ---------------------------------------------------------------------------------------------------------
// The DME unit.

TEST_P(DmePanel, FreshUnitIsOffAndBlank) {
    host.set_token(POWER, 1);
    dme1().install();
    EXPECT_EQ(update(dme1(), 0), BLANK);
    EXPECT_EQ(drawn(dme1()), (std::vector<std::size_t>{FACE, READOUT_WINDOW, DISTANCE_WINDOW, OFF_KNOB}));
}

TEST_P(DmePanel, ModeFollowsTheKnobClicks) {
    struct Case {
        const char* clicks;              // m: mode area, o: OFF area
        std::vector<std::size_t> knobs;  // knob pictures drawn
        Texts texts;
        bool unit_on;
    };
    const Texts at_min = {"25.7", " 10"}, at_kts = {"25.7", "150"};
    const Case cases[] = {
        {"", {OFF_KNOB}, BLANK, false},     {"m", {}, at_min, true},
        {"mm", {KTS_KNOB}, at_kts, true},   {"mmm", {}, at_min, true},
        {"mmmm", {KTS_KNOB}, at_kts, true}, {"o", {OFF_KNOB}, BLANK, false},
        {"oo", {OFF_KNOB}, BLANK, false},   {"mo", {OFF_KNOB}, BLANK, false},
        {"mmo", {OFF_KNOB}, BLANK, false},  {"mom", {}, at_min, true},
        {"mmom", {}, at_min, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("clicks \"") + c.clicks + "\"");
        reload();
        powered_dme1();
        dme1vol().install();
        click(dme1vol(), SWITCH_RIGHT);
        host.sound().clear_calls();
        for (const char* at = c.clicks; *at != '\0'; ++at) click(dme1(), *at == 'm' ? MODE_AREA : OFF_AREA);
        EXPECT_EQ(plays(), static_cast<int>(std::strlen(c.clicks))) << "every knob click clicks";
        EXPECT_EQ(update(dme1(), 0), c.texts);
        std::vector<std::size_t> knobs;
        for (std::size_t knob : drawn(dme1()))
            if (knob == KTS_KNOB || knob == OFF_KNOB) knobs.push_back(knob);
        EXPECT_EQ(knobs, c.knobs);
        // unit_on shows in what the audio switch sends.
        const std::size_t before = host.key_events().size();
        dme1vol().update();
        EXPECT_EQ(host.key_events().size() - before, c.unit_on ? 1u : 0u);
    }
}

// With the ticks counting up one per update: dashes from the click for 18 ticks, eights for 36, then the
// normal texts. The pressed button shows while the dashes do, and in the update that ends them.
TEST_P(DmePanel, SelfTestRunsEighteenTicksOfDashesThenThirtySixOfEights) {
    host.set_token(POWER, 1);
    dme1().install();
    update(dme1(), 99);
    host.set_token(TICKS, 100);
    click(dme1(), TEST_AREA);
    for (int tick = 100; tick <= 160; ++tick) {
        const Texts expected = tick < 118 ? DASHES : tick < 154 ? EIGHTS : BLANK;
        EXPECT_EQ(update(dme1(), tick), expected) << "tick " << tick;
        EXPECT_EQ(shown(dme1(), TEST_BUTTON), tick <= 118) << "tick " << tick;
    }
}

TEST_P(DmePanel, TestPhasesEndOnlyOnAnExactlyMatchingTick) {
    host.set_token(POWER, 1);
    dme1().install();
    host.set_token(TICKS, 100.5);
    click(dme1(), TEST_AREA);  // ends at the whole part of 118.5
    struct Step {
        double tick;
        Texts texts;
    };
    const Step steps[] = {
        {117, DASHES},  {118.5, DASHES},   {119, DASHES},
        {5000, DASHES}, {118, EIGHTS},  // meets it, though the ticks went back
        {153, EIGHTS},  {154.5, EIGHTS},   {153.999, EIGHTS},
        {155, EIGHTS},  {118 + 36, BLANK},
    };
    for (auto [tick, texts] : steps) EXPECT_EQ(update(dme1(), tick), texts) << "tick " << tick;

    // A click during a test starts it afresh, timed from the new click.
    host.set_token(TICKS, 300);
    click(dme1(), TEST_AREA);
    EXPECT_EQ(update(dme1(), 310), DASHES);
    host.set_token(TICKS, 310);
    click(dme1(), TEST_AREA);
    EXPECT_EQ(update(dme1(), 318), DASHES) << "the first click's end tick";
    EXPECT_EQ(update(dme1(), 328), EIGHTS) << "the second click's end tick";
    host.set_token(TICKS, 330);
    click(dme1(), TEST_AREA);
    EXPECT_EQ(update(dme1(), 331), DASHES) << "back to dashes from the eights";

    // A tick that is not a number never meets an end tick; only power 0 stops the test then.
    host.set_token(TICKS, NaN);
    click(dme1(), TEST_AREA);
    for (double tick : {NaN, 18.0, 0.0, 5000.0}) EXPECT_EQ(update(dme1(), tick), DASHES) << tick;
    host.set_token(POWER, 0);
    EXPECT_EQ(update(dme1(), 1), BLANK);
    host.set_token(POWER, 1);
    EXPECT_EQ(update(dme1(), 2), BLANK);
}

TEST_P(DmePanel, PowerDuringATest) {
    // Power 0 cancels the test at the next update; the pressed button still shows in that one.
    host.set_token(POWER, 1);
    dme1().install();
    host.set_token(TICKS, 0);
    click(dme1(), TEST_AREA);
    EXPECT_EQ(update(dme1(), 1), DASHES);
    host.set_token(POWER, 0);
    EXPECT_EQ(update(dme1(), 18), BLANK);
    EXPECT_TRUE(shown(dme1(), TEST_BUTTON));
    host.set_token(POWER, 1);
    EXPECT_EQ(update(dme1(), 19), BLANK);
    EXPECT_FALSE(shown(dme1(), TEST_BUTTON));

    // TEST while unpowered: the picture shows for one update, the windows stay blank.
    host.set_token(POWER, 0);
    click(dme1(), TEST_AREA);
    EXPECT_EQ(update(dme1(), 20), BLANK);
    EXPECT_TRUE(shown(dme1(), TEST_BUTTON));
    EXPECT_EQ(update(dme1(), 21), BLANK);
    EXPECT_FALSE(shown(dme1(), TEST_BUTTON));

    // Power 2 stands the test still and leaves the texts as they were, even on its end tick.
    host.set_token(POWER, 1);
    host.set_token(TICKS, 100);
    click(dme1(), TEST_AREA);
    EXPECT_EQ(update(dme1(), 101), DASHES);
    host.set_token(POWER, 2);
    EXPECT_EQ(update(dme1(), 118), DASHES);
    EXPECT_TRUE(shown(dme1(), TEST_BUTTON));
    host.set_token(POWER, 1);
    EXPECT_EQ(update(dme1(), 117), DASHES) << "not ended by power 2 at its end tick";
    EXPECT_EQ(update(dme1(), 118), EIGHTS);
    host.set_token(POWER, 2);
    EXPECT_EQ(update(dme1(), 154), EIGHTS);
    host.set_token(POWER, 1);
    EXPECT_EQ(update(dme1(), 154), BLANK);
}

// Each row of the two text tables, for power 0 and 1; power 2 has a test of its own.
TEST_P(DmePanel, TextsFollowPowerTestPhaseAndMode) {
    enum Phase { IDLE, IN_DASHES, IN_EIGHTS };
    struct Case {
        double power;
        Phase phase;
        int mode_clicks;  // 0 OFF, 1 MIN, 2 KTS
        Texts texts;
    };
    const Case cases[] = {
        {1, IDLE, 0, BLANK},
        {1, IDLE, 1, {"25.7", " 10"}},
        {1, IDLE, 2, {"25.7", "150"}},
        {1, IN_DASHES, 0, DASHES},
        {1, IN_DASHES, 1, DASHES},
        {1, IN_DASHES, 2, DASHES},
        {1, IN_EIGHTS, 0, EIGHTS},
        {1, IN_EIGHTS, 1, EIGHTS},
        {1, IN_EIGHTS, 2, EIGHTS},
        {0, IDLE, 0, BLANK},
        {0, IDLE, 1, BLANK},
        {0, IDLE, 2, BLANK},
        {0, IN_DASHES, 1, BLANK},
        {0, IN_EIGHTS, 2, BLANK},
        // Whole parts: 0.5 is 0, 1.99 is 1.
        {0.5, IDLE, 1, BLANK},
        {-0.5, IDLE, 1, BLANK},
        {1.99, IDLE, 2, {"25.7", "150"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("power " + std::to_string(c.power) + ", phase " + std::to_string(c.phase) + ", mode " +
                     std::to_string(c.mode_clicks));
        reload();
        powered_dme1();
        update(dme1(), 0);  // a readout exists
        for (int i = 0; i < c.mode_clicks; ++i) click(dme1(), MODE_AREA);
        if (c.phase != IDLE) {
            host.set_token(TICKS, 10);
            click(dme1(), TEST_AREA);
            if (c.phase == IN_EIGHTS) {
                EXPECT_EQ(update(dme1(), 28), EIGHTS);
            }
        }
        host.set_token(POWER, c.power);
        EXPECT_EQ(update(dme1(), 30), c.texts);
    }
}

TEST_P(DmePanel, OtherPowerValuesFreezeTheWindows) {
    const double frozen[] = {2, -1, 3.5, 1e10, -1e10, INF, -INF, NaN};
    for (double power : frozen) {
        SCOPED_TRACE("power " + std::to_string(power));
        reload();
        powered_dme1();
        click(dme1(), MODE_AREA);
        EXPECT_EQ(update(dme1(), 0), (Texts{"25.7", " 10"}));
        host.set_token(POWER, power);
        host.set_token(DISTANCE_1, 50);
        host.set_token(GROUND_SPEED_1, 100);
        EXPECT_EQ(update(dme1(), 1), (Texts{"25.7", " 10"})) << "nothing written";
        click(dme1(), MODE_AREA);
        EXPECT_EQ(update(dme1(), 2), (Texts{"25.7", " 10"}));
        EXPECT_TRUE(shown(dme1(), KTS_KNOB)) << "the knob still follows the mode";
        host.set_token(POWER, 1);
        EXPECT_EQ(update(dme1(), 3), (Texts{"50.0", "100"}));
    }
}

TEST_P(DmePanel, MinutesToTheStation) {
    struct Case {
        double distance, ground_speed;
        const char* minutes;
    };
    // clang-format off
    const Case cases[] = {
        {25.7,  150.4, " 10"},
        {200.0, 100.0, "  0"},   // 120 minutes, taken modulo 60
        {150.0, 100.0, " 30"},   // 90 minutes
        {0.9,   120.0, "  0"},
        {59.0,  60.0,  " 59"},
        {10.0,  0.9,   "---"},   // a ground speed of 0 knots gives no time
        {10.0,  0.0,   "---"},
        {10.0,  NaN,   "  0"},   // no whole part: 600 over 2^31 in unsigned arithmetic
        {10.0,  -3.0,  "  0"},   // 600 over 4294967293
        {-1.0,  1.0,   " 16"},   // 4294967236 minutes: the bits, unsigned, modulo 60
        {1e8,   100.0, "  7"},   // 6e9 modulo 2^32 is 1705032704; over 100 is 17050327
        {1e10,  100.0, "  0"},   // no whole part: 2^31 times 60 wraps to 0
    };
    // clang-format on
    for (auto [distance, ground_speed, minutes] : cases) {
        SCOPED_TRACE("distance " + std::to_string(distance) + ", ground speed " +
                     std::to_string(ground_speed));
        reload();
        powered_dme1();
        click(dme1(), MODE_AREA);
        host.set_token(DISTANCE_1, distance);
        host.set_token(GROUND_SPEED_1, ground_speed);
        EXPECT_EQ(update(dme1(), 0).lower, minutes);
    }
}

TEST_P(DmePanel, GroundSpeedFitsItsWindow) {
    struct Case {
        double ground_speed;
        const char* knots;
    };
    const Case cases[] = {
        {250.9, "250"}, {0.0, "  0"},  {7.5, "  7"},    {-0.5, "  0"},         {-3.0, "---"},
        {999.9, "999"}, {1000, "---"}, {123456, "---"}, {2147483647.0, "---"}, {3e9, "---"},
        {-3e9, "---"},  {INF, "---"},  {-INF, "---"},   {NaN, "---"},
    };
    powered_dme1();
    click(dme1(), MODE_AREA);
    click(dme1(), MODE_AREA);
    for (auto [ground_speed, knots] : cases) {
        host.set_token(GROUND_SPEED_1, ground_speed);
        EXPECT_EQ(update(dme1(), 0).lower, knots) << "ground speed " << ground_speed;
    }
}

TEST_P(DmePanel, DistanceFitsItsWindow) {
    struct Case {
        double distance;
        const char* shown;
    };
    // clang-format off
    const Case cases[] = {
        {5.0,     "5.0"},  {12.34,  "12.3"}, {0.0,     "0.0"},  {-0.0,   "0.0"},
        {25.7,    "25.7"}, {99.94,  "99.9"}, {99.9499, "99.9"},
        // Whole miles from where tenths would take five characters, rounded alike.
        {99.95,   "100"},  {99.96,  "100"},  {100.0,   "100"},  {123.4,  "123"},  {123.6, "124"},
        {9999.4,  "9999"},
        // Just short of where the rounding adds a digit, whole miles and dashes already.
        {99.9499999999, "100"}, {9999.4999999, "----"},
        // What no longer fits, and what is no distance.
        {9999.5,  "----"}, {12345.0, "----"}, {1e300,  "----"},  {INF,    "----"},
        {-1.0,    "----"}, {-0.01,  "----"},  {-INF,   "----"},  {NaN,    "----"},
    };
    // clang-format on
    for (int mode_clicks : {1, 2}) {
        reload();
        powered_dme1();
        for (int i = 0; i < mode_clicks; ++i) click(dme1(), MODE_AREA);
        for (auto [distance, shown] : cases) {
            host.set_token(DISTANCE_1, distance);
            const Texts texts = update(dme1(), 0);
            EXPECT_EQ(texts.upper, shown) << "distance " << distance << ", mode clicks " << mode_clicks;
            EXPECT_LE(texts.upper.size(), 4u);
            // The lower window goes on as usual: the knots at KTS, three characters of minutes at MIN.
            if (mode_clicks == 2) {
                EXPECT_EQ(texts.lower, "150") << "distance " << distance;
            } else {
                EXPECT_EQ(texts.lower.size(), 3u) << "distance " << distance;
            }
        }
    }
}

// The distance comes from the moment the host updates the text, not from the service update.
TEST_P(DmePanel, UpperWindowReadsTheDistanceWhenItsTextIsMade) {
    powered_dme1();
    click(dme1(), MODE_AREA);
    update(dme1(), 0);
    host.set_token(DISTANCE_1, 42.0);
    dme1().service(SERVICE_UPDATE);
    host.set_token(DISTANCE_1, 43.0);
    host.update_tree(dme1().root());
    EXPECT_EQ(texts(dme1()), (Texts{"43.0", " 16"})) << "minutes from the 42 the update read";
}

// The update that ends a test still shows the readout from before the test; the next one computes anew.
TEST_P(DmePanel, AfterATestTheOldReadoutShowsForOneUpdate) {
    powered_dme1();
    click(dme1(), MODE_AREA);
    EXPECT_EQ(update(dme1(), 0), (Texts{"25.7", " 10"}));
    host.set_token(GROUND_SPEED_1, 50.0);
    host.set_token(TICKS, 0);
    click(dme1(), TEST_AREA);
    EXPECT_EQ(update(dme1(), 18), EIGHTS);
    EXPECT_EQ(update(dme1(), 54), (Texts{"25.7", " 10"}));
    EXPECT_EQ(update(dme1(), 55), (Texts{"25.7", " 30"}));

    // A unit whose first readout comes only after a test shows dashes until then.
    reload();
    powered_dme1();
    click(dme1(), MODE_AREA);
    host.set_token(TICKS, 0);
    click(dme1(), TEST_AREA);
    EXPECT_EQ(update(dme1(), 18), EIGHTS);
    EXPECT_EQ(update(dme1(), 54), DASHES);
    EXPECT_EQ(update(dme1(), 55), (Texts{"25.7", " 10"}));
}

TEST_P(DmePanel, TextCallbacksReturnWhatTheHostGaveThem) {
    struct Case {
        double tick, distance_result;
    };
    const Case cases[] = {{0.0, 1.0}, {-0.0, 1.0}, {1.0, 0.0}, {42.5, 0.0}, {-3.0, 0.0}, {NaN, 0.0}};
    powered_dme1();
    for (auto [tick, distance_result] : cases) {
        update(dme1(), tick);
        EXPECT_EQ(dme1().shown_value(DISTANCE_WINDOW), distance_result) << "tick " << tick;
        const double readout_result = dme1().shown_value(READOUT_WINDOW);
        EXPECT_TRUE(readout_result == tick || (std::isnan(tick) && std::isnan(readout_result)))
            << "tick " << tick << " gave " << readout_result;
    }
}

TEST_P(DmePanel, UnitsKeepTheirOwnState) {
    host.set_token(POWER, 1);
    host.set_token(DISTANCE_1, 25.7);
    host.set_token(GROUND_SPEED_1, 150.4);
    host.set_token(DISTANCE_2, 8.0);
    host.set_token(GROUND_SPEED_2, 120.0);
    dme1().install();
    dme2().install();
    click(dme2(), MODE_AREA);
    click(dme2(), MODE_AREA);
    host.set_token(TICKS, 0);
    click(dme1(), TEST_AREA);
    EXPECT_EQ(update(dme1(), 1), DASHES);
    EXPECT_EQ(update(dme2(), 1), (Texts{"8.0", "120"}));
    EXPECT_TRUE(shown(dme1(), TEST_BUTTON));
    EXPECT_FALSE(shown(dme2(), TEST_BUTTON));
    EXPECT_TRUE(shown(dme2(), KTS_KNOB));
    EXPECT_FALSE(shown(dme1(), KTS_KNOB));
    // Both read the one power value.
    host.set_token(POWER, 0);
    EXPECT_EQ(update(dme1(), 2), BLANK);
    EXPECT_EQ(update(dme2(), 2), BLANK);
}

// Install and kill load and release the sound and reset nothing.
TEST_P(DmePanel, StateLastsAcrossKillAndInstall) {
    powered_dme1();
    click(dme1(), MODE_AREA);
    click(dme1(), MODE_AREA);
    EXPECT_EQ(update(dme1(), 0), (Texts{"25.7", "150"}));
    dme1().kill();
    dme1().install();
    EXPECT_EQ(update(dme1(), 1), (Texts{"25.7", "150"}));
    EXPECT_TRUE(shown(dme1(), KTS_KNOB));
    EXPECT_EQ(host.sound().operations(), (std::vector<std::string>{"sound_load", "sound_play", "sound_play",
                                                                   "sound_release", "sound_load"}));
}

// Clicks are hit-tested against the boxes: the mode area from (120,150) 56 x 25, OFF from (120,176) 56 x 12,
// TEST from (172,32) 20 x 20.
TEST_P(DmePanel, ClicksReachTheAreaUnderThePixel) {
    enum Effect { NONE, MODE, OFF, TEST };
    struct Case {
        int x, y;
        Effect effect;
    };
    // clang-format off
    const Case cases[] = {
        {120, 150, MODE}, {175, 174, MODE}, {148, 162, MODE}, {119, 160, NONE}, {176, 160, NONE},
        {150, 149, NONE}, {150, 175, NONE},
        {120, 176, OFF},  {175, 187, OFF},  {150, 188, NONE},
        {172, 32,  TEST}, {191, 51,  TEST}, {181, 41,  TEST}, {171, 41,  NONE}, {192, 41, NONE},
        {181, 31,  NONE}, {181, 52,  NONE},
        {106, 60,  NONE}, {50,  170, NONE}, {0,   0,   NONE},
    };
    // clang-format on
    for (auto [x, y, effect] : cases) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        reload();
        powered_dme1();
        host.sound().clear_calls();
        EXPECT_EQ(dme1().click(x, y), effect != NONE);
        EXPECT_EQ(plays(), effect == MODE || effect == OFF ? 1 : 0);
        const Texts texts = update(dme1(), 1);
        const Texts expected = effect == MODE ? Texts{"25.7", " 10"} : effect == TEST ? DASHES : BLANK;
        EXPECT_EQ(texts, expected);
        EXPECT_EQ(shown(dme1(), TEST_BUTTON), effect == TEST);
    }
}

// ---------------------------------------------------------------------------------------------------------
// The audio switches.

struct SwitchUnderTest {
    const char* title;
    const char* unit;
    std::uint32_t off_event, on_event;
};
const SwitchUnderTest SWITCHES[] = {
    {"dme1vol", "dme1", 65834, 65839},
    {"dme2vol", "dme2", 65835, 65840},
};

TEST_P(DmePanel, SwitchSendsItsEventOnEveryUpdate) {
    struct Case {
        bool turned_on;
        const char* unit_clicks;  // m: mode area, o: OFF area of the switch's own unit
        bool on_event;            // else the off event, or nothing
        bool nothing;
    };
    const Case cases[] = {
        {false, "", false, false},  {false, "m", false, false}, {true, "", false, true},
        {true, "m", true, false},   {true, "mm", true, false},  {true, "mo", false, true},
        {true, "mom", true, false},
    };
    for (const SwitchUnderTest& s : SWITCHES) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(s.title) + (c.turned_on ? " on" : " off") + ", unit clicks \"" +
                         c.unit_clicks + "\"");
            reload();
            Gauge audio = module().gauge(s.title);
            Gauge unit = module().gauge(s.unit);
            unit.install();
            audio.install();
            host.set_token(POWER, 0);  // the power plays no part
            if (c.turned_on) click(audio, SWITCH_RIGHT);
            for (const char* at = c.unit_clicks; *at != '\0'; ++at)
                click(unit, *at == 'm' ? MODE_AREA : OFF_AREA);
            const std::size_t before = host.key_events().size();
            for (int i = 0; i < 3; ++i) audio.update();
            const Events sent(host.key_events().begin() + before, host.key_events().end());
            const Events expected =
                c.nothing ? Events{} : Events(3, {c.on_event ? s.on_event : s.off_event, 0u});
            EXPECT_EQ(sent, expected);
            EXPECT_EQ(drawn(audio),
                      (std::vector<std::size_t>{SWITCH_BASE, c.turned_on ? KNOB_ON : KNOB_OFF}));
        }
    }
}

TEST_P(DmePanel, SwitchClicksOnlyWhenItTurns) {
    struct Case {
        const char* clicks;  // l: left half, r: right half
        int plays;
        bool on;
    };
    const Case cases[] = {
        {"l", 0, false},   {"r", 1, true},   {"rr", 1, true},   {"rl", 2, false},
        {"rll", 2, false}, {"rlr", 3, true}, {"lllr", 1, true},
    };
    for (const SwitchUnderTest& s : SWITCHES)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(s.title) + " clicks \"" + c.clicks + "\"");
            reload();
            Gauge audio = module().gauge(s.title);
            audio.install();
            host.sound().clear_calls();
            for (const char* at = c.clicks; *at != '\0'; ++at)
                click(audio, *at == 'l' ? SWITCH_LEFT : SWITCH_RIGHT);
            EXPECT_EQ(plays(), c.plays);
            audio.update();
            EXPECT_EQ(shown(audio, KNOB_ON), c.on);
            EXPECT_EQ(shown(audio, KNOB_OFF), !c.on);
        }
}

// The left box from column 0, the right one from column 17, each 16 wide: column 16 belongs to neither.
TEST_P(DmePanel, SwitchClicksAreHitTestedAgainstTheTwoHalves) {
    enum Half { NONE, LEFT, RIGHT };
    const std::pair<Pixel, Half> cases[] = {
        {{0, 0}, LEFT},   {{15, 30}, LEFT},  {{16, 15}, NONE},
        {{17, 0}, RIGHT}, {{30, 30}, RIGHT}, {{24, 15}, RIGHT},
    };
    for (auto [at, half] : cases) {
        for (bool from_on : {false, true}) {
            SCOPED_TRACE(std::to_string(at.x) + "," + std::to_string(at.y) +
                         (from_on ? " from on" : " from off"));
            reload();
            dme1vol().install();
            if (from_on) click(dme1vol(), SWITCH_RIGHT);
            host.sound().clear_calls();
            EXPECT_EQ(dme1vol().click(at.x, at.y), half != NONE);
            const bool turns = from_on ? half == LEFT : half == RIGHT;
            EXPECT_EQ(plays(), turns ? 1 : 0);
            dme1vol().update();
            EXPECT_EQ(shown(dme1vol(), KNOB_ON), from_on != turns);
        }
    }
}

TEST_P(DmePanel, EachSwitchReadsOnlyItsOwnUnit) {
    for (Gauge* gauge : {&dme1(), &dme2(), &dme1vol(), &dme2vol()}) gauge->install();
    click(dme1vol(), SWITCH_RIGHT);
    click(dme2vol(), SWITCH_RIGHT);
    auto sent_by = [&](Gauge& audio) {
        const std::size_t before = host.key_events().size();
        audio.update();
        return Events(host.key_events().begin() + before, host.key_events().end());
    };
    click(dme2(), MODE_AREA);
    EXPECT_EQ(sent_by(dme1vol()), Events{}) << "unit 2 switched on, switch 1 stays silent";
    EXPECT_EQ(sent_by(dme2vol()), (Events{{65840, 0}}));
    click(dme2(), OFF_AREA);
    click(dme1(), MODE_AREA);
    EXPECT_EQ(sent_by(dme1vol()), (Events{{65839, 0}}));
    EXPECT_EQ(sent_by(dme2vol()), Events{}) << "unit 1 switched on, switch 2 stays silent";
}

// ---------------------------------------------------------------------------------------------------------
// What the pilot sees.

constexpr standin::Rgba ORANGE = {255, 128, 0, 255};
constexpr standin::Rgba BLACK = {0, 0, 0, 255};

struct Box {
    int x, y, width, height;
};
constexpr Box UPPER_TEXT = {71, 46, 80, 30};
constexpr Box LOWER_TEXT = {81, 108, 60, 30};

// The pixels of a box of the picture that are not black: left, top, right, bottom (inclusive), and whether
// any has the text colour itself. Everything else must be black.
struct Ink {
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
    bool orange = false;
    bool only_orange_on_black = true;
    bool any() const { return right >= left; }
};
Ink ink_in(const standin::Picture& picture, Box box) {
    Ink ink;
    for (int y = box.y; y < box.y + box.height; ++y)
        for (int x = box.x; x < box.x + box.width; ++x) {
            const standin::Rgba pixel = picture.at(x, y);
            if (pixel == BLACK) continue;
            ink = {std::min(ink.left, x),   std::min(ink.top, y),          std::max(ink.right, x),
                   std::max(ink.bottom, y), ink.orange || pixel == ORANGE, ink.only_orange_on_black};
            // Antialiased orange over black: red twice green, no blue.
            if (pixel.blue != 0 || std::abs(pixel.red - 2 * pixel.green) > 2)
                ink.only_orange_on_black = false;
        }
    return ink;
}

// At KTS, "25.7" and "150": texts without padding, so that their ink is centred as the text is.
TEST_P(DmePanel, WindowsShowOrangeTextCentredOnBlack) {
    powered_dme1();
    click(dme1(), MODE_AREA);
    click(dme1(), MODE_AREA);
    struct Case {
        const char* name;
        std::function<void()> setup;
        bool blank;
        int max_ink_height;  // dashes are a thin line, digits fill the line
        int min_ink_height;
    };
    const Case cases[] = {
        {"KTS", [] {}, false, 30, 15},
        {"TEST dashes",
         [&] {
             host.set_token(TICKS, 0);
             click(dme1(), TEST_AREA);
         },
         false, 6, 1},
        {"TEST eights", [&] { host.set_token(TICKS, 18); }, false, 30, 15},
        {"unpowered", [&] { host.set_token(POWER, 0); }, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        dme1().update();
        dme1().draw();
        const standin::Picture picture = standin::render(host, dme1());
        for (Box box : {UPPER_TEXT, LOWER_TEXT}) {
            const Ink ink = ink_in(picture, box);
            if (c.blank) {
                EXPECT_FALSE(ink.any()) << "window at " << box.x << "," << box.y;
                continue;
            }
            ASSERT_TRUE(ink.any()) << "window at " << box.x << "," << box.y;
            EXPECT_TRUE(ink.orange);
            EXPECT_TRUE(ink.only_orange_on_black);
            EXPECT_NEAR(ink.left - box.x, box.x + box.width - 1 - ink.right, 2) << "centred across";
            EXPECT_LE(ink.bottom - ink.top + 1, c.max_ink_height);
            EXPECT_GE(ink.bottom - ink.top + 1, c.min_ink_height);
            if (ink.bottom - ink.top + 1 >= 15) {
                EXPECT_NEAR(ink.top - box.y, box.y + box.height - 1 - ink.bottom, 4) << "centred up and down";
            } else {  // a dash sits on the middle of the line
                EXPECT_GE(ink.top, box.y + box.height / 3);
                EXPECT_LE(ink.bottom, box.y + 2 * box.height / 3);
            }
        }
    }
}

TEST_P(DmePanel, KnobPictureFollowsTheMode) {
    const auto face = module().image().load_bitmap(4096);
    const auto at_kts = module().image().load_bitmap(4352);
    const auto at_off = module().image().load_bitmap(4608);
    ASSERT_TRUE(face && at_kts && at_off);
    auto knob_is = [&](const standin::Picture& picture, const standin::Bitmap& bitmap, int left, int top) {
        for (int y = 0; y < 31; ++y)
            for (int x = 0; x < 31; ++x)
                if (!(picture.at(147 + x, 154 + y) == standin::opaque(bitmap.colour_at(left + x, top + y))))
                    return false;
        return true;
    };
    powered_dme1();
    struct Case {
        const char* name;
        Pixel click;
        const standin::Bitmap* bitmap;
        int left, top;  // of the knob in that bitmap
    };
    const Case cases[] = {
        {"OFF as installed", {-1, -1}, &*at_off, 0, 0},
        {"MIN: the face's own knob", MODE_AREA, &*face, 147, 154},
        {"KTS", MODE_AREA, &*at_kts, 0, 0},
        {"MIN again", MODE_AREA, &*face, 147, 154},
        {"OFF", OFF_AREA, &*at_off, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.click.x >= 0) click(dme1(), c.click);
        dme1().update();
        dme1().draw();
        EXPECT_TRUE(knob_is(standin::render(host, dme1()), *c.bitmap, c.left, c.top));
    }
}

TEST_P(DmePanel, PressedTestButtonCoversTheLampWhileTheDashesShow) {
    powered_dme1();
    auto centre = [&] {
        dme1().draw();
        return standin::render(host, dme1()).at(181, 40);
    };
    update(dme1(), 0);
    const standin::Rgba lamp = centre();
    EXPECT_NE(lamp, (standin::Rgba{189, 45, 45, 255}));
    host.set_token(TICKS, 0);
    click(dme1(), TEST_AREA);
    update(dme1(), 1);
    EXPECT_EQ(centre(), (standin::Rgba{189, 45, 45, 255}));
    update(dme1(), 18);
    update(dme1(), 19);
    EXPECT_EQ(centre(), lamp) << "the eights show the lamp again";
}

INSTANTIATE_TEST_SUITE_P(Binaries, DmePanel, ::testing::ValuesIn(support::module_binaries()),
                         [](const auto& info) { return support::binary_name(info.param); });

}  // namespace
