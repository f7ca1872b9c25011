// Weather radar "Harlan RDR-40 Weather Radar": the face of a radar control and display unit. Its OFF button
// switches the radar on and off; while on, a canned weather picture moves slowly through the screen, while
// off it stands still under a blank screen cover. Every other control is painted on the face.
#include <limits>

#include "face.h"
#include "framework/icon.h"
#include "framework/linkage.h"
#include "framework/mouse_rect.h"
#include "framework/moving_image.h"
#include "framework/routines.h"
#include "framework/static_image.h"
#include "framework/tree.h"

using namespace gauge;

namespace weatherradar {
namespace {

extern GaugeHeader radar_gauge;
extern StaticImageElement background;
extern MovingImageElement weather_picture;
extern IconElement screen_cover, off_pressed;

// 1: the radar is off and the picture stands still; 0: it is on and the picture moves.
constinit std::int32_t radar_off = 1;

// The weather picture's vertical value: it starts here, and starts again here once it has run down to zero.
constexpr double SCROLL_START = 610.0;
// Taken off the vertical value at every update while the radar is on.
constexpr double SCROLL_STEP = 0.1;
constinit double scroll_offset = SCROLL_START;

// The picture's vertical variable names the airspeed, but the callback never reads it.
constexpr std::int32_t TOKEN_AIRSPEED = 61;

constinit ElementHeader* root_cell = &background.header;

constexpr FailureRecord radar_failures[] = {
    {.key = 1, .action = 1},
    {.key = 0},
};

// The horizontal value: the variable's value with its fraction dropped (toward zero) as a 32-bit whole
// number. The variable is left as it is. So that no value makes the conversion undefined, a value beyond
// the 32-bit range gives the nearest end of it (infinities included), and one that is not a number gives 0.
double GAUGE_CALL picture_x_callback(ModuleVar* var) {
    constexpr double above_range = 2147483648.0;   // 2^31
    constexpr double below_range = -2147483649.0;  // -2^31 - 1
    const double value = var->value;
    if (value != value) return 0.0;
    if (value >= above_range) return std::numeric_limits<std::int32_t>::max();
    if (value <= below_range) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// The vertical value: stands still while the radar is off, otherwise steps down once per update and starts
// again from the top when a step takes it to zero or below, so it stays inside the picture's range of 0 to
// 622.
double GAUGE_CALL picture_y_callback(ModuleVar*) {
    if (radar_off != 0) return scroll_offset;
    scroll_offset -= SCROLL_STEP;
    if (scroll_offset <= 0.0) scroll_offset = SCROLL_START;
    return scroll_offset;
}

// The OFF button. Switching on uncovers the screen and shows the button pushed in; switching off covers the
// screen and lets the raised button of the face show. Only the hidden bits change; the picture stays where
// it stood.
std::int32_t GAUGE_CALL radar_power_toggle(MousePoint*, std::uint32_t) {
    if (radar_off != 0) {
        radar_off = 0;
        set_hidden(off_pressed.header, false);
        set_hidden(screen_cover.header, true);
    } else {
        radar_off = 1;
        set_hidden(off_pressed.header, true);
        set_hidden(screen_cover.header, false);
    }
    return 0;
}

// The element tree the host draws, a field a line: the face and, over it, the weather picture, the blank
// screen and the pushed-in OFF button, each with the bitmap it draws, where it sits and how it is drawn.
// clang-format off

// The background is drawn first, then its followers in this order, each over the ones before: the cover
// hides the weather, and the pushed-in button lies on top of everything.
ElementHeader* const after_background[] = {
    &weather_picture.header,
    &screen_cover.header,
    &off_pressed.header,
    nullptr,
};

constinit StaticImageElement background = {
    .header = {
        .kind = ELEMENT_STATIC,
        .bitmap_id = BMP_BACKGROUND,
        .position = {0, 0},
        .gauge = &radar_gauge,
        .next_elements = after_background,
        .failures = radar_failures,
        .draw_flags = DRAW_TRANSPARENT,
    },
};

constinit MovingImageElement weather_picture = {
    .header = {
        .kind = ELEMENT_MOVING,
        .bitmap_id = BMP_WEATHER,
        .position = WEATHER_POSITION,
        .gauge = &radar_gauge,
        .next_elements = nullptr,
        .failures = radar_failures,
        .draw_flags = DRAW_TRANSPARENT | DRAW_ERASE | DRAW_BRIGHT,
    },
    .source_var_x = {.token_id = 0},
    .update_callback_x = picture_x_callback,
    .min_x = 0.0,
    .max_x = 0.0,
    .source_var_y = {.token_id = TOKEN_AIRSPEED},
    .update_callback_y = picture_y_callback,
    .min_y = 0.0,
    .max_y = 622.0,
};

constinit IconElement screen_cover = {
    .header = {
        .kind = ELEMENT_ICON,
        .bitmap_id = BMP_SCREEN_COVER,
        .position = SCREEN_COVER_POSITION,
        .gauge = &radar_gauge,
        .next_elements = nullptr,
        .failures = radar_failures,
        .draw_flags = DRAW_ERASE,
    },
    .source_var = {.token_id = 0},
    .update_callback = nullptr,
    .icon_mode = 0,
    .image_count = 1,
};

constinit IconElement off_pressed = {
    .header = {
        .kind = ELEMENT_ICON,
        .bitmap_id = BMP_OFF_PRESSED,
        .position = OFF_PRESSED_POSITION,
        .gauge = &radar_gauge,
        .next_elements = nullptr,
        .failures = radar_failures,
        .draw_flags = DRAW_ERASE,
    },
    .source_var = {.token_id = 0},
    .update_callback = nullptr,
    .icon_mode = 0,
    .image_count = 1,
};

// One working control: the OFF button painted on the face (its outline spans x 10 to 45, y 46 to 70).
constexpr MouseRect radar_mouse_rects[] = {
    parent_rect(),
    {
        .kind = RECT_CHILD,
        .box = {.x = 10, .y = 46, .width = 40, .height = 30},
        .cursor = CURSOR_HAND,
        .help_id = 0,
        .mouse_flags = MOUSE_LEFT_CLICK,
        .event_id = 0,
        .handler = radar_power_toggle,
        .api_data = nullptr,
    },
    parent_end_rect(),
    list_end_rect(),
};

// clang-format on

// The mouse list goes to the host once the tree is installed, as only then does the background's host_image
// word hold the host's picture record.
void GAUGE_CALL install(ResourceHandle resource_handle) {
    host::install_elements(root_cell, resource_handle);
    host::install_mouse_rects(radar_mouse_rects, &radar_gauge, size_ref_of(background));
    host::register_mouse_rects(radar_mouse_rects, &radar_gauge);
}

void GAUGE_CALL update() {
    host::update_elements(root_cell);
}

// No click may reach the handler once the elements are gone: the list goes first.
void GAUGE_CALL kill() {
    host::unregister_mouse_rects(radar_mouse_rects, &radar_gauge);
    host::kill_elements(root_cell);
}

constinit GaugeHeader radar_gauge =
    header_610<&root_cell>("Harlan RDR-40 Weather Radar", 57, install, update, kill);

}  // namespace
}  // namespace weatherradar

GAUGE_EXPORT gauge::Linkage<1> Linkage;
constinit gauge::Linkage<1> Linkage = {
    .module_id = LINKAGE_MODULE_ID,
    .module_init = module_init,
    .module_deinit = module_deinit,
    .gauge_table = {&weatherradar::radar_gauge, nullptr},
};
