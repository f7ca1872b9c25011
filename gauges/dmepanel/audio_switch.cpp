#include "audio_switch.h"

#include "dme_indicator.h"
#include "dmepanel.h"
#include "face.h"
#include "framework/host_calls.h"
#include "framework/routines.h"
#include "framework/service.h"
#include "framework/tree.h"

using namespace gauge;

namespace dmepanel {
namespace {

template <AudioSwitch& audio>
void install(GaugeHeader&) {
    click_sound_load(audio.click);
}

// On every update, not only when the knob moves. While on, the event goes only to a DME unit that has been
// switched on at its mode knob; the unit's power plays no part.
template <AudioSwitch& audio, const DmeIndicator& dme, KeyEvent off_event, KeyEvent on_event>
void update(GaugeHeader& gauge) {
    ElementHeader* root = *gauge.element_list;
    if (audio.audio_on == 0) {
        show_nth_element(root, SWITCH_KNOB_OFF, DRAW_HIDDEN);
        hide_nth_element(root, SWITCH_KNOB_ON, DRAW_HIDDEN);
        host::send_key_event(off_event, 0);
    } else {
        show_nth_element(root, SWITCH_KNOB_ON, DRAW_HIDDEN);
        hide_nth_element(root, SWITCH_KNOB_OFF, DRAW_HIDDEN);
        if (dme.unit.unit_on == 1) host::send_key_event(on_event, 0);
    }
}

template <AudioSwitch& audio>
void kill(GaugeHeader&) {
    click_sound_release(audio.click);
}

// A click on the side the knob is turned to already does nothing, and makes no sound.
template <AudioSwitch& audio>
std::int32_t GAUGE_CALL on_audio_on_area(MousePoint*, std::uint32_t) {
    if (audio.audio_on != 0) return 0;
    click_sound_play(audio.click);
    audio.audio_on = 1;
    return 0;
}

template <AudioSwitch& audio>
std::int32_t GAUGE_CALL on_audio_off_area(MousePoint*, std::uint32_t) {
    if (audio.audio_on != 1) return 0;
    click_sound_play(audio.click);
    audio.audio_on = 0;
    return 0;
}

// The records of one switch, a field a line: its base and the knob turned left and right, and the two
// halves of the knob that turn it.
// clang-format off

constexpr IconElement700 knob(GaugeHeader* gauge, std::int32_t bitmap_id,
                              ElementHeader* const* next_elements) {
    return {
        .header = {
            .kind = ELEMENT_ICON,
            .bitmap_id = bitmap_id,
            .position = {0, 0},
            .gauge = gauge,
            .next_elements = next_elements,
            .draw_flags = DRAW_TRANSPARENT | DRAW_ERASE,
        },
        .icon_mode = 0,
        .image_count = 1,
    };
}

constexpr MouseRect area(Area box, std::int32_t cursor, MouseHandler handler) {
    return {
        .kind = RECT_CHILD,
        .box = {box.x, box.y, box.width, box.height},
        .cursor = cursor,
        .mouse_flags = MOUSE_LEFT_CLICK,
        .handler = handler,
    };
}

template <AudioSwitch& self, const DmeIndicator& dme, KeyEvent off_event, KeyEvent on_event>
constexpr AudioSwitch audio_switch(const char* title) {
    GaugeHeader* const gauge = &self.gauge_header.header;
    return {
        .audio_on = 0,
        .click = {.loaded = 0, .handle = 0, .path = CLICK_SOUND_PATH},
        .base = {
            .header = {
                .kind = ELEMENT_STATIC,
                .bitmap_id = BMP_AUDIO_BASE,
                .position = {0, 0},
                .gauge = gauge,
                .next_elements = self.followers[SWITCH_BASE],
                .draw_flags = DRAW_TRANSPARENT | DRAW_ERASE,
            },
        },
        .knob_off = knob(gauge, BMP_AUDIO_OFF, self.followers[SWITCH_KNOB_OFF]),
        .knob_on = knob(gauge, BMP_AUDIO_ON, nullptr),
        .followers = {
            {&self.knob_off.header, nullptr},
            {&self.knob_on.header, nullptr},
        },
        .root_cell = &self.base.header,
        .mouse_rects = {
            parent_rect(),
            area(AUDIO_OFF_AREA, CURSOR_DOWN, on_audio_off_area<self>),
            area(AUDIO_ON_AREA, CURSOR_UP, on_audio_on_area<self>),
            parent_end_rect(),
            list_end_rect(),
        },
        .gauge_header = {
            .header = shared_routines_header<&::Linkage>(
                title, &self.root_cell, 38, self.mouse_rects,
                service_callback<install<self>, update<self, dme, off_event, on_event>, kill<self>>),
        },
    };
}

// clang-format on

}  // namespace

constinit AudioSwitch dme1vol = audio_switch<dme1vol, dme1, KEY_DME1_AUDIO_OFF, KEY_DME1_AUDIO_ON>("dme1vol");
constinit AudioSwitch dme2vol = audio_switch<dme2vol, dme2, KEY_DME2_AUDIO_OFF, KEY_DME2_AUDIO_ON>("dme2vol");

}  // namespace dmepanel
