// The DME panel: a model of each unit (mode, unit_on, test phase and end tick, readout) and of each audio
// switch and click sound, kept from the clicks and the host values. Where the Part leaves a value to the
// implementer (the whole part of a value that has none in 32 bits, a readout with no ground speed, a
// distance too long for the window), the model stops claiming to know and checks only what holds anyway.
#include <cmath>
#include <cstdio>

#include "rules.h"

namespace fuzz {
namespace {

enum Mode { MODE_OFF, MODE_MIN, MODE_KTS };
enum Phase { TEST_IDLE, TEST_DASHES, TEST_EIGHTS };

constexpr std::int32_t TOKEN_TICKS = 1;
constexpr std::int32_t TOKEN_POWER = 773;
constexpr const char* SOUND_FILE = "Sound\\K80tinytog.wav";

// Element indices of an indicator, and its mouse rows.
constexpr std::size_t TEST_BUTTON = 1, READOUT_TEXT = 2, DISTANCE_TEXT = 3, KTS_KNOB = 4, OFF_KNOB = 5;
constexpr std::size_t MODE_ROW = 1, OFF_ROW = 2, TEST_ROW = 3;
// Of an audio switch.
constexpr std::size_t KNOB_LEFT = 1, KNOB_RIGHT = 2;
constexpr std::size_t LEFT_ROW = 1, RIGHT_ROW = 2;

struct UnitSpec {
    const char* indicator;
    const char* audio_switch;
    std::int32_t distance_token;
    std::int32_t speed_token;
    std::uint32_t off_event;
    std::uint32_t on_event;
};
constexpr UnitSpec units[] = {
    {"dme1", "dme1vol", 31, 32, 65834, 65839},
    {"dme2", "dme2vol", 35, 36, 65835, 65840},
};

struct SoundModel {
    std::int32_t loaded = 0;
    std::uint32_t handle_address = 0;
};

struct UnitModel {
    Mode mode = MODE_OFF;
    std::int32_t unit_on = 0;
    std::optional<Phase> phase = TEST_IDLE;
    std::optional<std::uint32_t> end_tick = 0xFFFFFFFFu;
    std::optional<std::int32_t> readout = 0;
    std::optional<bool> readout_valid = false;
    std::string distance_text, readout_text;                              // as the last update left them
    std::vector<bool> hidden = {false, true, false, false, true, false};  // as built
    SoundModel sound;
    std::int32_t audio_on = 0;
    std::vector<bool> audio_hidden = {false, false, false};
    SoundModel audio_sound;
};

std::string format(const char* format, auto value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::vector<std::string> operations(const Step& step) {
    std::vector<std::string> names;
    for (const standin::SoundCall& call : step.sound_calls) names.push_back(call.operation);
    return names;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "nothing" : text;
}

class DmeRules final : public ModuleRules {
  public:
    void after_step(const Step& step, Panel& panel) override {
        for (std::size_t unit = 0; unit < 2; ++unit) {
            DrivenGauge* indicator = panel.find(units[unit].indicator);
            DrivenGauge* audio = panel.find(units[unit].audio_switch);
            if (indicator == nullptr || audio == nullptr) continue;
            if (step.gauge == indicator) indicator_step(unit, step, panel);
            if (step.gauge == audio) audio_step(unit, step, panel);
            require(hidden_bits(*indicator) == model_[unit].hidden, "a hidden bit changed outside an update",
                    "\"" + indicator->title + "\" after " + to_text(step.event));
            require(hidden_bits(*audio) == model_[unit].audio_hidden,
                    "a hidden bit changed outside an update",
                    "\"" + audio->title + "\" after " + to_text(step.event));
        }
    }

  private:
    // Install loads the sound, kill releases the record's handle; nothing else happens at either.
    static void sound_lifecycle(SoundModel& sound, const Step& step, Panel& panel) {
        const std::string& title = step.gauge->title;
        if (step.event.kind == EventKind::install) {
            require(operations(step) == std::vector<std::string>{"sound_load"},
                    "install did not load the click", "\"" + title + "\" called " + joined(operations(step)));
            const standin::SoundCall& load = step.sound_calls.front();
            require(load.path == SOUND_FILE, "the click sound is not the K80's",
                    "\"" + title + "\" loads \"" + load.path + "\"");
            sound.loaded = panel.sound_load_result();
            sound.handle_address = load.handle_address;
        }
        if (step.event.kind == EventKind::kill) {
            require(operations(step) == std::vector<std::string>{"sound_release"},
                    "kill did not release the click", "\"" + title + "\" called " + joined(operations(step)));
            require(step.sound_calls.front().handle_address == sound.handle_address,
                    "kill released another handle than install loaded", "\"" + title + "\"");
        }
    }

    // A click that plays: nothing when the load failed; a play; after a failed play one reload and, if
    // that loaded, one more play.
    static void click_sound(SoundModel& sound, const Step& step, Panel& panel) {
        std::vector<std::string> expected;
        if (sound.loaded == 0) cover("sound: a click silent after a failed load");
        if (sound.loaded != 0) {
            expected.push_back("sound_play");
            if (panel.sound_play_result() == 0) {
                cover("sound: a reload after a failed play");
                expected.push_back("sound_load");
                sound.loaded = panel.sound_load_result();
                if (sound.loaded == 1) expected.push_back("sound_play");
            }
        }
        require(
            operations(step) == expected, "the click sound did not follow its rules",
            "\"" + step.gauge->title + "\" called " + joined(operations(step)) + ", not " + joined(expected));
        for (const standin::SoundCall& call : step.sound_calls)
            if (call.operation == "sound_load")
                require(call.handle_address == sound.handle_address && call.path == SOUND_FILE,
                        "a reload named another record or file", "\"" + step.gauge->title + "\"");
    }

    void indicator_step(std::size_t unit, const Step& step, Panel& panel) {
        UnitModel& model = model_[unit];
        sound_lifecycle(model.sound, step, panel);
        // A new install gives the windows new text buffers of the host's: nothing is kept across it.
        if (step.event.kind == EventKind::install) model.distance_text = model.readout_text = "";
        if (step.event.kind == EventKind::click) {
            if (step.row != nullptr && (step.row_index == MODE_ROW || step.row_index == OFF_ROW)) {
                click_sound(model.sound, step, panel);
                model.mode = step.row_index == OFF_ROW ? MODE_OFF
                             : model.mode == MODE_MIN  ? MODE_KTS
                                                       : MODE_MIN;
                model.unit_on = step.row_index == OFF_ROW ? 0 : 1;
            } else {
                require(step.sound_calls.empty(), "a click played where it should not",
                        "\"" + step.gauge->title + "\" " + to_text(step.event));
            }
            if (step.row != nullptr && step.row_index == TEST_ROW) {
                const double tick = panel.host().token(TOKEN_TICKS);
                model.phase = TEST_DASHES;
                model.end_tick = end_tick(tick + 18.0);
            }
        }
        if (step.event.kind == EventKind::update) indicator_update(unit, *step.gauge, step, panel);
    }

    // The whole part of a tick plus a phase's length. A sum a hair from a whole number may be rounded to
    // it, or not, depending on how precisely the module's arithmetic carries it: the model does not claim it.
    static std::optional<std::uint32_t> end_tick(double value) {
        const auto whole = whole_part(value);
        if (!whole || (value != std::floor(value) && std::fabs(value - std::round(value)) < 1e-6))
            return std::nullopt;
        return static_cast<std::uint32_t>(*whole);
    }

    void indicator_update(std::size_t unit, DrivenGauge& gauge, const Step& step, Panel& panel) {
        UnitModel& model = model_[unit];
        const UnitSpec& spec = units[unit];
        standin::Host& host = panel.host();
        const double distance = host.token(spec.distance_token);
        const double tick = host.token(TOKEN_TICKS);
        const auto power = whole_part(host.token(TOKEN_POWER));
        const auto miles = whole_part(distance);
        const auto knots = whole_part(host.token(spec.speed_token));
        const std::string title = "\"" + gauge.title + "\"";
        require(step.key_events.empty(), "a DME indicator sent a key event", title);

        // The pictures: the pressed TEST button in the dashes phase, the knob by mode.
        if (model.phase)
            require(is_hidden(gauge.driver.element(TEST_BUTTON)) == (*model.phase != TEST_DASHES),
                    "the TEST button picture does not follow the test", title);
        const bool kts_shown = model.mode == MODE_KTS, off_shown = model.mode == MODE_OFF;
        require(is_hidden(gauge.driver.element(KTS_KNOB)) == !kts_shown &&
                    is_hidden(gauge.driver.element(OFF_KNOB)) == !off_shown,
                "the knob picture does not follow the mode",
                title + " in mode " + std::to_string(model.mode));
        model.hidden = hidden_bits(gauge);

        if (model.phase == TEST_IDLE) {
            compute_readout(model, miles, knots);
        } else if (!model.phase) {
            // It may have been idle: then a readout was computed that the model cannot name.
            if (model.mode != MODE_OFF) {
                model.readout.reset();
                if (model.readout_valid != true) model.readout_valid.reset();
            }
            if (power == 0) model.phase = TEST_IDLE;
        } else if (power == 1) {
            advance_test(model, tick);
        } else if (power == 0) {
            model.phase = TEST_IDLE;
        } else if (!power) {
            model.phase.reset();  // a power with no whole part: the implementer's
        }
        check_texts(model, gauge, power, distance);
        model.readout_text = gauge.driver.text(READOUT_TEXT);
        model.distance_text = gauge.driver.text(DISTANCE_TEXT);
    }

    static void compute_readout(UnitModel& model, std::optional<std::int32_t> miles,
                                std::optional<std::int32_t> knots) {
        if (model.mode == MODE_MIN) {
            model.readout.reset();
            if (miles && knots && *knots != 0)
                model.readout = static_cast<std::int32_t>(static_cast<std::uint32_t>(*miles) * 60u /
                                                          static_cast<std::uint32_t>(*knots) % 60u);
            model.readout_valid = true;
        } else if (model.mode == MODE_KTS) {
            model.readout = knots;
            model.readout_valid = true;
        }
    }

    static void advance_test(UnitModel& model, double tick) {
        if (model.phase == TEST_DASHES) {
            if (!model.end_tick) {
                model.phase.reset();
                return;
            }
            if (tick == static_cast<double>(*model.end_tick)) {
                cover("dme: a test went on from dashes to eights");
                model.phase = TEST_EIGHTS;
                model.end_tick = end_tick(tick + 36.0);
            }
        }
        if (model.phase == TEST_EIGHTS) {
            if (!model.end_tick) {
                model.phase.reset();
                return;
            }
            if (tick == static_cast<double>(*model.end_tick)) {
                cover("dme: a test ended");
                model.phase = TEST_IDLE;
                model.end_tick = 0xFFFFFFFFu;
            }
        }
    }

    static void check_texts(const UnitModel& model, DrivenGauge& gauge, std::optional<std::int32_t> power,
                            double distance) {
        const std::string upper = gauge.driver.text(DISTANCE_TEXT);
        const std::string lower = gauge.driver.text(READOUT_TEXT);
        const std::string shown = "\"" + gauge.title + "\" shows \"" + upper + "\" and \"" + lower + "\"";
        auto expect_both = [&](const char* rule, const std::string& want_upper,
                               const std::string& want_lower) {
            require(upper == want_upper && lower == want_lower, rule,
                    shown + ", not \"" + want_upper + "\" and \"" + want_lower + "\"");
        };
        if (!power) return cover("dme: a power with no whole part");
        cover("dme: power " + std::string(*power == 0 ? "0" : *power == 1 ? "1" : "other than 0 and 1"));
        if (*power == 0) return expect_both("an unpowered DME is not blank", "    ", "   ");
        if (*power != 1)
            return expect_both("a power other than 0 and 1 rewrote the windows", model.distance_text,
                               model.readout_text);
        if (!model.phase) return cover("dme: a test phase the model cannot know");
        cover(*model.phase == TEST_DASHES   ? "dme: the test's dashes shown"
              : *model.phase == TEST_EIGHTS ? "dme: the test's eights shown"
              : model.mode == MODE_OFF      ? "dme: blank at OFF"
              : model.mode == MODE_MIN      ? "dme: powered at MIN"
                                            : "dme: powered at KTS");
        if (*model.phase == TEST_DASHES) return expect_both("the test's dashes are not shown", "----", "---");
        if (*model.phase == TEST_EIGHTS) return expect_both("the test's eights are not shown", "8888", "888");
        if (model.mode == MODE_OFF) return expect_both("a DME at OFF is not blank", "    ", "   ");
        if (!model.readout_valid) return;
        if (*model.readout_valid && distance >= 0.0) {
            cover(distance < 99.95 ? "dme: a distance with one decimal" : "dme: a distance of 99.95 or more");
            if (distance < 99.95)
                require(upper == format("%2.1f", distance) || upper == format("%2.1f", distance + 0.0),
                        "the distance is not shown with one decimal",
                        shown + " for " + describe_value(distance));
        } else {
            require(upper == "----", "a distance not available does not show dashes",
                    shown + " for " + describe_value(distance));
        }
        if (!*model.readout_valid) {
            require(lower == "---", "a readout not computed does not show dashes", shown);
        } else if (model.readout && *model.readout < 0) {
            require(lower == "---", "a negative readout does not show dashes", shown);
        } else if (model.readout && *model.readout <= 999) {
            require(lower == format("%3d", *model.readout), "the readout is not the one computed",
                    shown + ", the readout is " + std::to_string(*model.readout));
        }
        if (model.mode == MODE_MIN && model.readout)
            require(*model.readout >= 0 && *model.readout <= 59, "a MIN readout outside 0 to 59", shown);
    }

    void audio_step(std::size_t unit, const Step& step, Panel& panel) {
        UnitModel& model = model_[unit];
        const UnitSpec& spec = units[unit];
        sound_lifecycle(model.audio_sound, step, panel);
        const std::string title = "\"" + step.gauge->title + "\"";
        if (step.event.kind == EventKind::click) {
            const bool turns = step.row != nullptr && ((step.row_index == LEFT_ROW && model.audio_on == 1) ||
                                                       (step.row_index == RIGHT_ROW && model.audio_on == 0));
            if (turns) {
                click_sound(model.audio_sound, step, panel);
                model.audio_on = step.row_index == RIGHT_ROW ? 1 : 0;
            } else {
                require(step.sound_calls.empty(), "a switch played though it did not turn",
                        title + " " + to_text(step.event));
            }
        }
        if (step.event.kind != EventKind::update) return;
        DrivenGauge& gauge = *step.gauge;
        const bool on = model.audio_on != 0;
        require(is_hidden(gauge.driver.element(KNOB_LEFT)) == on &&
                    is_hidden(gauge.driver.element(KNOB_RIGHT)) == !on,
                "the switch picture does not follow the switch", title + (on ? " is on" : " is off"));
        model.audio_hidden = hidden_bits(gauge);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
        cover(!on                  ? "audio switch: off, its off event"
              : model.unit_on == 1 ? "audio switch: on, its on event"
                                   : "audio switch: on with the unit off, no event");
        if (!on) expected.emplace_back(spec.off_event, 0);
        if (on && model.unit_on == 1) expected.emplace_back(spec.on_event, 0);
        std::string sent;
        for (const auto& [event, value] : step.key_events)
            sent += (sent.empty() ? "" : ", ") + std::to_string(event) + "/" + std::to_string(value);
        require(step.key_events == expected, "the switch sent the wrong key events",
                title + (on ? " on" : " off") + " with unit_on " + std::to_string(model.unit_on) + " sent " +
                    (sent.empty() ? "nothing" : sent));
    }

    UnitModel model_[2];
};

}  // namespace

std::unique_ptr<ModuleRules> dmepanel_rules() {
    return std::make_unique<DmeRules>();
}

}  // namespace fuzz
