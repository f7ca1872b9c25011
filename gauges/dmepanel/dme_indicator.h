// The two DME indicators, "dme1" and "dme2": distance in the upper window, minutes to the station or ground
// speed in the lower, an OFF/MIN/KTS mode knob and a TEST button with a timed display test, all gated by
// the panel's DME power.
#pragma once

#include "click_sound.h"
#include "framework/gauge_header.h"
#include "framework/icon.h"
#include "framework/static_image.h"
#include "framework/string_element.h"

namespace dmepanel {

enum DmeMode : std::int32_t {
    DME_MODE_OFF = 0,
    DME_MODE_MIN = 1,  // time to the station
    DME_MODE_KTS = 2,  // ground speed
};

enum TestPhase : std::int32_t {
    TEST_IDLE = 0,
    TEST_DASHES = 1,
    TEST_EIGHTS = 2,
};

// test_end_tick while no test runs: all bits set.
inline constexpr std::int32_t NO_TEST_END = -1;

// The state of one unit. Nothing resets it: it lasts as long as the module is loaded.
struct DmeUnit {
    std::int32_t mode;            // DmeMode, the knob's position
    std::int32_t test_phase;      // TestPhase
    std::int32_t test_end_tick;   // the tick that ends the current test phase, compared as unsigned
    std::int32_t power;           // whole part of the power variable: 1 powered, 0 not, else frozen
    std::int32_t distance_whole;  // whole nautical miles, at the last update
    std::int32_t speed_whole;     // whole knots of ground speed, at the last update
    std::int32_t readout;         // the lower window's number: minutes in MIN, knots in KTS
    std::int32_t readout_valid;   // 1 once a readout has been computed; never cleared
    std::int32_t unit_on;  // 1 after a click on the mode area, 0 after one on OFF; the audio switch reads it
};

// Everything one indicator is made of, the records the host reads and the unit's own state. The element
// chain (drawing order) is face, pressed TEST button, lower window, upper window, knob at KTS, knob at OFF.
struct DmeIndicator {
    DmeUnit unit;
    gauge::ModuleVar distance;      // the unit's distance variable
    gauge::ModuleVar ground_speed;  // the unit's ground speed variable
    gauge::ModuleVar tick;          // the host's tick counter
    ClickSound click;

    gauge::StaticImageElement700 face;
    gauge::IconElement700 test_button;
    gauge::StringElement readout_window;
    gauge::StringElement distance_window;
    gauge::IconElement700 kts_knob;
    gauge::IconElement700 off_knob;
    gauge::ElementHeader* const followers[5][2];  // each element's next_elements: the next one, then null
    gauge::FailureRecord text_failures[3];        // shared by the two windows
    gauge::ElementHeader* root_cell;              // element_list points here; never changed
    gauge::MouseRect mouse_rects[6];
    gauge::GaugeHeader700 gauge_header;
};

extern DmeIndicator dme1, dme2;

// Where each element sits in the chain: the n that hide_nth_element and show_nth_element take.
enum DmeElement : std::uint32_t {
    DME_FACE = 0,
    DME_TEST_BUTTON = 1,
    DME_READOUT_WINDOW = 2,
    DME_DISTANCE_WINDOW = 3,
    DME_KTS_KNOB = 4,
    DME_OFF_KNOB = 5,
};

}  // namespace dmepanel
