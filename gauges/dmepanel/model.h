// What the DME panel means, written down apart from its sources: the two units and the host variables and
// key events each one uses, the mode knob, the self-test, the texts of the two windows, the audio switches
// and the click they play. The tests and the robustness tester hold the built module to it. The module
// never includes this file and this file never includes the module's headers: a check of the module
// against the constants it was built from could not fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace dmepanel {

struct Model {
    static constexpr const char* module = "dmepanel";

    // One DME unit: its head, its audio switch, what it reads and what its switch sends.
    struct Unit {
        const char* indicator;          // title of the DME head
        const char* audio_switch;       // title of its audio switch
        std::int32_t distance_token;    // nautical miles to the station; negative when there is none
        std::int32_t speed_token;       // ground speed in knots
        std::uint32_t audio_off_event;  // sent at every update while the switch is turned left
        std::uint32_t audio_on_event;   // sent at every update while it is turned right and the unit is on
    };
    static constexpr Unit units[] = {
        {"dme1", "dme1vol", 31, 32, 65834, 65839},
        {"dme2", "dme2vol", 35, 36, 65835, 65840},
    };

    // The host's tick counter, which times the self-test, and the DME power both units share: 1 powered, 0
    // unpowered (blank windows), anything else leaves the windows and a running test as they are.
    static constexpr std::int32_t tick_token = 1;
    static constexpr std::int32_t power_token = 773;

    // The click every knob and switch turn plays (the TEST button plays none).
    static constexpr const char* click_sound = "Sound\\K80tinytog.wav";

    // A DME head, in drawing order: the face; the TEST button pushed in; the lower window (minutes or
    // knots); the upper window (distance); the mode knob turned to KTS; the mode knob turned to OFF. With
    // both knob pictures hidden the face's own knob shows MIN. As loaded the unit is OFF, no test runs.
    static constexpr std::size_t face = 0, test_button = 1, readout_window = 2, distance_window = 3,
                                 kts_knob = 4, off_knob = 5;
    static constexpr bool indicator_hidden_at_load[] = {false, true, false, false, true, false};
    // Its mouse rows (the KTS/MIN legends and upper knob, the OFF legend and lower knob, the TEST button),
    // and a pixel inside each.
    static constexpr std::size_t mode_row = 1, off_row = 2, test_row = 3;
    static constexpr int mode_pixel_x = 150, mode_pixel_y = 160;
    static constexpr int off_pixel_x = 150, off_pixel_y = 181;
    static constexpr int test_pixel_x = 181, test_pixel_y = 41;

    // An audio switch, in drawing order: its black base, the knob turned left (off), turned right (on).
    static constexpr std::size_t switch_base = 0, knob_turned_left = 1, knob_turned_right = 2;
    static constexpr bool switch_hidden_at_load[] = {false, false, false};
    // Its mouse rows: the left half turns it off, the right half on; a pixel inside each.
    static constexpr std::size_t switch_off_row = 1, switch_on_row = 2;
    static constexpr int switch_left_x = 8, switch_right_x = 24, switch_pixel_y = 15;

    // The mode knob: the mode area turns OFF to MIN and then between MIN and KTS, never to OFF; the OFF
    // area turns it to OFF. Any click on either switches the unit on (mode area) or off (OFF area), which
    // its audio switch reads.
    enum Mode { MODE_OFF, MODE_MIN, MODE_KTS };
    static constexpr Mode after_mode_click(Mode mode) { return mode == MODE_MIN ? MODE_KTS : MODE_MIN; }
    static constexpr bool kts_knob_shown(Mode mode) { return mode == MODE_KTS; }
    static constexpr bool off_knob_shown(Mode mode) { return mode == MODE_OFF; }

    // The self-test: dashes from the TEST click until the update whose tick is exactly the click's tick +
    // 18, then eights until the update whose tick is exactly that tick + 36, then the usual texts. The
    // pushed-in button shows while the dashes do.
    enum Phase { TEST_IDLE, TEST_DASHES, TEST_EIGHTS };
    static constexpr double dashes_ticks = 18.0;
    static constexpr double eights_ticks = 36.0;

    // MIN: the minutes to the station, from whole miles and whole knots, as unsigned 32-bit arithmetic on
    // the bit patterns of the two, the product wrapping, and shown modulo 60 (90 minutes show 30). No
    // ground speed gives no minutes.
    static constexpr std::optional<std::int32_t> minutes_to_station(std::int32_t miles, std::int32_t knots) {
        if (knots == 0) return std::nullopt;
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(miles) * 60u /
                                         static_cast<std::uint32_t>(knots) % 60u);
    }

    // The windows: the upper one holds four characters, the lower three. Blank while unpowered or at OFF,
    // dashes and eights during the test, dashes for a value that is not available.
    static constexpr const char* distance_blank = "    ";
    static constexpr const char* distance_dashes = "----";
    static constexpr const char* distance_eights = "8888";
    static constexpr const char* readout_blank = "   ";
    static constexpr const char* readout_dashes = "---";
    static constexpr const char* readout_eights = "888";
    // A distance in nautical miles with one decimal (up to 99.9: longer ones do not fit the window).
    static std::string distance_text(double miles) {
        char text[64];
        std::snprintf(text, sizeof text, "%2.1f", miles);
        return text;
    }
    // Minutes or knots, right-aligned in the three characters; a negative one is not available.
    static std::string readout_text(std::int32_t readout) {
        if (readout < 0) return readout_dashes;
        char text[16];
        std::snprintf(text, sizeof text, "%3d", static_cast<int>(readout));
        return text;
    }

    // An audio switch turns only from off to on at its right half and from on to off at its left half,
    // with a click; any other click does nothing and plays nothing.
    static constexpr std::optional<bool> audio_after_click(bool audio_on, std::size_t row) {
        if (row == switch_on_row && !audio_on) return true;
        if (row == switch_off_row && audio_on) return false;
        return std::nullopt;
    }
    // The key event an audio switch sends at every update: its off event while turned left; turned right,
    // its on event while its unit was last switched on at the knob, and nothing otherwise.
    static constexpr std::optional<std::uint32_t> audio_event(const Unit& unit, bool audio_on, bool unit_on) {
        if (!audio_on) return unit.audio_off_event;
        if (unit_on) return unit.audio_on_event;
        return std::nullopt;
    }
};

}  // namespace dmepanel
