// The two DME audio switches, "dme1vol" and "dme2vol": a two-position knob beside each DME indicator that
// sends the host the DME audio key events on every update.
#pragma once

#include "click_sound.h"
#include "framework/gauge_header.h"
#include "framework/icon.h"
#include "framework/static_image.h"

namespace dmepanel {

// Everything one switch is made of. The element chain is the pure-black base, the knob turned left (off),
// the knob turned right (on).
struct AudioSwitch {
    std::int32_t audio_on;  // 0 off (turned left), 1 on (turned right); only the two handlers write it
    ClickSound click;

    gauge::StaticImageElement700 base;
    gauge::IconElement700 knob_off;
    gauge::IconElement700 knob_on;
    gauge::ElementHeader* const followers[2][2];  // each element's next_elements: the next one, then null
    gauge::ElementHeader* root_cell;              // element_list points here; never changed
    gauge::MouseRect mouse_rects[5];
    gauge::GaugeHeader700 gauge_header;
};

extern AudioSwitch dme1vol, dme2vol;

enum SwitchElement : std::uint32_t {
    SWITCH_BASE = 0,
    SWITCH_KNOB_OFF = 1,
    SWITCH_KNOB_ON = 2,
};

// Key events, always sent with the value 0.
enum KeyEvent : std::uint32_t {
    KEY_DME1_AUDIO_OFF = 65834,  // 0x1012A
    KEY_DME2_AUDIO_OFF = 65835,  // 0x1012B
    KEY_DME1_AUDIO_ON = 65839,   // 0x1012F
    KEY_DME2_AUDIO_ON = 65840,   // 0x10130
};

}  // namespace dmepanel
