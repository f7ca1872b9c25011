// The DME panel, held to its model (gauges/dmepanel/model.h): the state of each unit (mode, unit_on, test
// phase and end tick, readout) and of each audio switch and click sound, kept from the clicks and the host
// values. Where the outcome is left to the implementer (the whole part of a value that has none in 32 bits,
// a readout with no ground speed, a distance too long for the window), the rules stop claiming to know and
// check only what holds anyway.
#include <cmath>
#include <cstdio>

#include "gauges/dmepanel/model.h"
#include "rules.h"

namespace fuzz {
namespace {

using Model = dmepanel::Model;
using Mode = Model::Mode;
using Phase = Model::Phase;
using enum Model::Mode;
using enum Model::Phase;

// A click sound as the rules track it: loaded is the last result the panel gave a sound_load, zero
// meaning it failed, and handle_address is the record install named, which every reload and the
// kill must name again.
struct SoundState {
    std::int32_t loaded = 0;
    std::uint32_t handle_address = 0;
};

struct UnitState {
    Mode mode = MODE_OFF;
    std::int32_t unit_on = 0;
    // In each optional field, empty means the rules cannot name the value, because the module's
    // outcome is the implementer's; the checks that depend on it are then skipped.
    std::optional<Phase> phase = TEST_IDLE;
    // The same value advance_test restores when a test ends, so an idle unit always holds it here.
    std::optional<std::uint32_t> end_tick = 0xFFFFFFFFu;
    std::optional<std::int32_t> readout = 0;
    std::optional<bool> readout_valid = false;
    std::string distance_text, readout_text;  // as the last update left them
    // The hidden bits start as the model says a loaded gauge has them and change only when an
    // update is checked, so after_step can compare against them after every step.
    std::vector<bool> hidden = std::vector<bool>(std::begin(Model::indicator_hidden_at_load),
                                                 std::end(Model::indicator_hidden_at_load));
    SoundState sound;
    std::int32_t audio_on = 0;
    std::vector<bool> audio_hidden =
        std::vector<bool>(std::begin(Model::switch_hidden_at_load), std::end(Model::switch_hidden_at_load));
    SoundState audio_sound;
};

// The sound operations a step called, in call order, so that a whole sequence can be compared at
// once.
std::vector<std::string> operations(const Step& step) {
    std::vector<std::string> names;
    for (const standin::SoundCall& call : step.sound_calls) names.push_back(call.operation);
    return names;
}

// Comma-separated names for messages, with "nothing" for an empty list so that a silent step still
// reads clearly.
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "nothing" : text;
}

class DmeRules final : public ModuleRules {
  public:
    void after_step(const Step& step, Panel& panel) override {
        // Each unit is checked only when both its indicator and its audio switch are on the panel;
        // the step is matched to at most one of them before the hidden bits of both are compared.
        for (std::size_t unit = 0; unit < 2; ++unit) {
            DrivenGauge* indicator = panel.find(Model::units[unit].indicator);
            DrivenGauge* audio = panel.find(Model::units[unit].audio_switch);
            if (indicator == nullptr || audio == nullptr) continue;
            if (step.gauge == indicator) indicator_step(unit, step, panel);
            if (step.gauge == audio) audio_step(unit, step, panel);
            // Any step other than that gauge's update must leave its hidden bits exactly as the
            // last checked update left them.
            require(hidden_bits(*indicator) == state_[unit].hidden, "a hidden bit changed outside an update",
                    "\"" + indicator->title + "\" after " + to_text(step.event));
            require(hidden_bits(*audio) == state_[unit].audio_hidden,
                    "a hidden bit changed outside an update",
                    "\"" + audio->title + "\" after " + to_text(step.event));
        }
    }

  private:
    // Install loads the sound, kill releases the record's handle; nothing else happens at either.
    static void sound_lifecycle(SoundState& sound, const Step& step, Panel& panel) {
        const std::string& title = step.gauge->title;
        if (step.event.kind == EventKind::install) {
            // The sequence must be exactly one sound_load, so front() below always exists once
            // this passes.
            require(operations(step) == std::vector<std::string>{"sound_load"},
                    "install did not load the click", "\"" + title + "\" called " + joined(operations(step)));
            const standin::SoundCall& load = step.sound_calls.front();
            require(load.path == Model::click_sound, "the click sound is not the K80's",
                    "\"" + title + "\" loads \"" + load.path + "\"");
            // The load result is recorded so that later clicks know whether the sound can play.
            sound.loaded = panel.sound_load_result();
            sound.handle_address = load.handle_address;
        }
        if (step.event.kind == EventKind::kill) {
            require(operations(step) == std::vector<std::string>{"sound_release"},
                    "kill did not release the click", "\"" + title + "\" called " + joined(operations(step)));
            // The handle must be the one recorded at install; after a kill with no install it is
            // still the zero of a fresh SoundState.
            require(step.sound_calls.front().handle_address == sound.handle_address,
                    "kill released another handle than install loaded", "\"" + title + "\"");
        }
    }

    // A click that plays: nothing when the load failed; a play; after a failed play one reload and, if
    // that loaded, one more play.
    static void click_sound(SoundState& sound, const Step& step, Panel& panel) {
        // Example: loaded is 1 and the play fails, so expected becomes play, load; if the reload
        // returns 1 a second play is added, but a reload returning 0 or any other value adds none.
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
        // Every reload in the step must reuse the install's record and the click file.
        for (const standin::SoundCall& call : step.sound_calls)
            if (call.operation == "sound_load")
                require(call.handle_address == sound.handle_address && call.path == Model::click_sound,
                        "a reload named another record or file", "\"" + step.gauge->title + "\"");
    }

    void indicator_step(std::size_t unit, const Step& step, Panel& panel) {
        UnitState& state = state_[unit];
        sound_lifecycle(state.sound, step, panel);
        // A new install gives the windows new text buffers of the host's: nothing is kept across it.
        if (step.event.kind == EventKind::install) state.distance_text = state.readout_text = "";
        if (step.event.kind == EventKind::click) {
            // Only the mode and OFF rows play a click; OFF forces MODE_OFF with unit_on 0, while
            // the mode row steps the mode through the model and turns the unit on.
            if (step.row != nullptr &&
                (step.row_index == Model::mode_row || step.row_index == Model::off_row)) {
                click_sound(state.sound, step, panel);
                const bool off = step.row_index == Model::off_row;
                state.mode = off ? MODE_OFF : Model::after_mode_click(state.mode);
                state.unit_on = off ? 0 : 1;
            } else {
                // Every other click, including one on no row and the TEST row, must call no sound
                // at all.
                require(step.sound_calls.empty(), "a click played where it should not",
                        "\"" + step.gauge->title + "\" " + to_text(step.event));
            }
            if (step.row != nullptr && step.row_index == Model::test_row) {
                // The TEST row starts the dashes phase from the current tick; its end tick may be
                // unknown when the sum is not safely whole.
                const double tick = panel.host().token(Model::tick_token);
                state.phase = TEST_DASHES;
                state.end_tick = end_tick(tick + Model::dashes_ticks);
            }
        }
        if (step.event.kind == EventKind::update) indicator_update(unit, *step.gauge, step, panel);
    }

    // The whole part of a tick plus a phase's length. A sum a hair from a whole number may be rounded to
    // it, or not, depending on how precisely the module's arithmetic carries it: the rules do not claim it.
    static std::optional<std::uint32_t> end_tick(double value) {
        // Example: 100.5 gives 100, while 99.9999995 gives nothing, since it lies within 1e-6 of
        // 100 without being whole; a value outside the int32 range also gives nothing.
        const auto whole = whole_part(value);
        if (!whole || (value != std::floor(value) && std::fabs(value - std::round(value)) < 1e-6))
            return std::nullopt;
        // A negative whole part wraps modulo 2^32 in the conversion to uint32.
        return static_cast<std::uint32_t>(*whole);
    }

    void indicator_update(std::size_t unit, DrivenGauge& gauge, const Step& step, Panel& panel) {
        UnitState& state = state_[unit];
        const Model::Unit& meant = Model::units[unit];
        standin::Host& host = panel.host();
        const double distance = host.token(meant.distance_token);
        const double tick = host.token(Model::tick_token);
        // Power, miles and knots are taken as whole parts, and are empty when the host value has
        // none in 32 bits.
        const auto power = whole_part(host.token(Model::power_token));
        const auto miles = whole_part(distance);
        const auto knots = whole_part(host.token(meant.speed_token));
        const std::string title = "\"" + gauge.title + "\"";
        // An indicator's update must send no key events at all; only the audio switches send them.
        require(step.key_events.empty(), "a DME indicator sent a key event", title);

        // The pictures: the pressed TEST button in the dashes phase, the knob by mode.
        if (state.phase)
            require(is_hidden(gauge.driver.element(Model::test_button)) == (*state.phase != TEST_DASHES),
                    "the TEST button picture does not follow the test", title);
        require(is_hidden(gauge.driver.element(Model::kts_knob)) == !Model::kts_knob_shown(state.mode) &&
                    is_hidden(gauge.driver.element(Model::off_knob)) == !Model::off_knob_shown(state.mode),
                "the knob picture does not follow the mode",
                title + " in mode " + std::to_string(state.mode));
        // Recorded only after both picture checks pass, this becomes the reference that every
        // later step is compared against.
        state.hidden = hidden_bits(gauge);

        // The phase moves before the texts are checked, so a test that ends on this tick is
        // checked as idle; a known test phase under a power other than 0, 1 or none is left
        // unchanged.
        if (state.phase == TEST_IDLE) {
            compute_readout(state, miles, knots);
        } else if (!state.phase) {
            // It may have been idle: then a readout was computed that the rules cannot name.
            if (state.mode != MODE_OFF) {
                state.readout.reset();
                // A readout already known to be valid stays valid, because both MIN and KTS set it
                // to true; otherwise validity also becomes unknown.
                if (state.readout_valid != true) state.readout_valid.reset();
            }
            if (power == 0) state.phase = TEST_IDLE;
        } else if (power == 1) {
            advance_test(state, tick);
        } else if (power == 0) {
            state.phase = TEST_IDLE;
        } else if (!power) {
            state.phase.reset();  // a power with no whole part: the implementer's
        }
        // The texts are stored after checking, so the next update at an odd power is compared with
        // what this one showed.
        check_texts(state, gauge, power, distance);
        state.readout_text = gauge.driver.text(Model::readout_window);
        state.distance_text = gauge.driver.text(Model::distance_window);
    }

    static void compute_readout(UnitState& state, std::optional<std::int32_t> miles,
                                std::optional<std::int32_t> knots) {
        // In MIN the readout comes from the model only when both whole parts exist; otherwise it
        // stays unknown but still counts as computed. MODE_OFF leaves the previous readout in
        // place.
        if (state.mode == MODE_MIN) {
            state.readout.reset();
            if (miles && knots) state.readout = Model::minutes_to_station(*miles, *knots);
            state.readout_valid = true;
        } else if (state.mode == MODE_KTS) {
            state.readout = knots;
            state.readout_valid = true;
        }
    }

    static void advance_test(UnitState& state, double tick) {
        if (state.phase == TEST_DASHES) {
            if (!state.end_tick) {
                state.phase.reset();
                return;
            }
            // The tick must equal the end tick exactly; a tick that passes it without equalling it
            // leaves the phase where it is.
            if (tick == static_cast<double>(*state.end_tick)) {
                cover("dme: a test went on from dashes to eights");
                state.phase = TEST_EIGHTS;
                // The eights phase is timed from the tick that ended the dashes, and its end tick
                // may be unknown in the same way.
                state.end_tick = end_tick(tick + Model::eights_ticks);
            }
        }
        if (state.phase == TEST_EIGHTS) {
            if (!state.end_tick) {
                state.phase.reset();
                return;
            }
            if (tick == static_cast<double>(*state.end_tick)) {
                cover("dme: a test ended");
                state.phase = TEST_IDLE;
                state.end_tick = 0xFFFFFFFFu;
            }
        }
    }

    static void check_texts(const UnitState& state, DrivenGauge& gauge, std::optional<std::int32_t> power,
                            double distance) {
        const std::string upper = gauge.driver.text(Model::distance_window);
        const std::string lower = gauge.driver.text(Model::readout_window);
        const std::string shown = "\"" + gauge.title + "\" shows \"" + upper + "\" and \"" + lower + "\"";
        auto expect_both = [&](const char* rule, const std::string& want_upper,
                               const std::string& want_lower) {
            require(upper == want_upper && lower == want_lower, rule,
                    shown + ", not \"" + want_upper + "\" and \"" + want_lower + "\"");
        };
        // The cases run in order of precedence: power, then the test phase, then the mode, then
        // validity, each returning once it has decided what the windows must show.
        if (!power) return cover("dme: a power with no whole part");
        cover("dme: power " + std::string(*power == 0 ? "0" : *power == 1 ? "1" : "other than 0 and 1"));
        if (*power == 0)
            return expect_both("an unpowered DME is not blank", Model::distance_blank, Model::readout_blank);
        if (*power != 1)
            return expect_both("a power other than 0 and 1 rewrote the windows", state.distance_text,
                               state.readout_text);
        if (!state.phase) return cover("dme: a test phase the rules cannot know");
        cover(*state.phase == TEST_DASHES   ? "dme: the test's dashes shown"
              : *state.phase == TEST_EIGHTS ? "dme: the test's eights shown"
              : state.mode == MODE_OFF      ? "dme: blank at OFF"
              : state.mode == MODE_MIN      ? "dme: powered at MIN"
                                            : "dme: powered at KTS");
        if (*state.phase == TEST_DASHES)
            return expect_both("the test's dashes are not shown", Model::distance_dashes,
                               Model::readout_dashes);
        if (*state.phase == TEST_EIGHTS)
            return expect_both("the test's eights are not shown", Model::distance_eights,
                               Model::readout_eights);
        if (state.mode == MODE_OFF)
            return expect_both("a DME at OFF is not blank", Model::distance_blank, Model::readout_blank);
        // With validity unknown, neither window can be predicted, so nothing more is checked.
        if (!state.readout_valid) return;
        // A NaN distance fails the comparison with 0.0 and so must show dashes, like a negative
        // one; a distance of 99.95 or more is not checked.
        if (*state.readout_valid && distance >= 0.0) {
            cover(distance < 99.95 ? "dme: a distance with one decimal" : "dme: a distance of 99.95 or more");
            if (distance < 99.95)
                require(
                    upper == Model::distance_text(distance) || upper == Model::distance_text(distance + 0.0),
                    "the distance is not shown with one decimal", shown + " for " + describe_value(distance));
        } else {
            require(upper == Model::distance_dashes, "a distance not available does not show dashes",
                    shown + " for " + describe_value(distance));
        }
        if (!*state.readout_valid) {
            require(lower == Model::readout_dashes, "a readout not computed does not show dashes", shown);
        } else if (state.readout && *state.readout < 0) {
            require(lower == Model::readout_text(*state.readout), "a negative readout does not show dashes",
                    shown);
        } else if (state.readout && *state.readout <= 999) {
            require(lower == Model::readout_text(*state.readout), "the readout is not the one computed",
                    shown + ", the readout is " + std::to_string(*state.readout));
        }
        // Whenever a MIN readout is known, it must lie between 0 and 59, whatever the window
        // shows.
        if (state.mode == MODE_MIN && state.readout)
            require(*state.readout >= 0 && *state.readout <= 59, "a MIN readout outside 0 to 59", shown);
    }

    void audio_step(std::size_t unit, const Step& step, Panel& panel) {
        UnitState& state = state_[unit];
        const Model::Unit& meant = Model::units[unit];
        sound_lifecycle(state.audio_sound, step, panel);
        const std::string title = "\"" + step.gauge->title + "\"";
        if (step.event.kind == EventKind::click) {
            // The model gives the switch's new position, or nothing when this row does not turn it
            // from its present one.
            const std::optional<bool> turned =
                step.row == nullptr ? std::nullopt
                                    : Model::audio_after_click(state.audio_on != 0, step.row_index);
            if (turned) {
                click_sound(state.audio_sound, step, panel);
                state.audio_on = *turned ? 1 : 0;
            } else {
                require(step.sound_calls.empty(), "a switch played though it did not turn",
                        title + " " + to_text(step.event));
            }
        }
        if (step.event.kind != EventKind::update) return;
        DrivenGauge& gauge = *step.gauge;
        // The turned-left knob is hidden while the switch is on and the turned-right one while it
        // is off; the resulting bits become the new reference.
        const bool on = state.audio_on != 0;
        require(is_hidden(gauge.driver.element(Model::knob_turned_left)) == on &&
                    is_hidden(gauge.driver.element(Model::knob_turned_right)) == !on,
                "the switch picture does not follow the switch", title + (on ? " is on" : " is off"));
        state.audio_hidden = hidden_bits(gauge);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
        cover(!on                  ? "audio switch: off, its off event"
              : state.unit_on == 1 ? "audio switch: on, its on event"
                                   : "audio switch: on with the unit off, no event");
        // At most one key event is expected, always with value 0, and it depends on whether the
        // indicator's unit is on; the list sent must match exactly, in order.
        if (const auto event = Model::audio_event(meant, on, state.unit_on == 1))
            expected.emplace_back(*event, 0);
        std::string sent;
        for (const auto& [event, value] : step.key_events)
            sent += (sent.empty() ? "" : ", ") + std::to_string(event) + "/" + std::to_string(value);
        require(step.key_events == expected, "the switch sent the wrong key events",
                title + (on ? " on" : " off") + " with unit_on " + std::to_string(state.unit_on) + " sent " +
                    (sent.empty() ? "nothing" : sent));
    }

    // One state per unit, indexed in the same order as Model::units.
    UnitState state_[2];
};

}  // namespace

// Each call starts from fresh state, matching a panel as loaded.
std::unique_ptr<ModuleRules> dmepanel_rules() {
    return std::make_unique<DmeRules>();
}

}  // namespace fuzz
