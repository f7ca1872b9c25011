// Vertical speed indicator "WLM K80 VSI": one needle on a dial from 6000 feet per minute down to 6000 up,
// zero at 9 o'clock. The panel's "vsi_on" switches between two element sets drawn alike.
#include "dial.h"
#include "framework/dial_elements.h"
#include "framework/linkage.h"
#include "framework/routines.h"
#include "framework/static_image.h"
#include "framework/tree.h"

using namespace gauge;

namespace vertspeed {
namespace {

extern GaugeHeader vsi_gauge;
extern StaticImageElement background;
extern IconElement first_face, second_face;
extern NeedleElement first_needle, second_needle;

// Registered as "vsi_on"; the rest of the panel writes it.
constinit std::int32_t vsi_on = 0;

constinit ElementHeader* root_cell = &background.header;

constexpr FailureRecord vertical_speed_failures[] = {
    {.key = 1, .action = 1},
    {.key = 0},
};

// Each needle has its own copy of the scale.
constinit Calibration<VERTICAL_SPEED_SCALE_ROWS> first_needle_scale = std::to_array(vertical_speed_scale);
constinit Calibration<VERTICAL_SPEED_SCALE_ROWS> second_needle_scale = std::to_array(vertical_speed_scale);

// Host units to feet per minute, held to the dial. The upper limit is tested first; a value that is not a
// number fails the lower test and reads as the fastest descent.
double GAUGE_CALL vertical_speed_callback(ModuleVar* var) {
    var->value /= HOST_UNITS_PER_FOOT_PER_MINUTE;
    if (var->value > FASTEST_CLIMB_SHOWN) var->value = FASTEST_CLIMB_SHOWN;
    if (!(var->value >= FASTEST_DESCENT_SHOWN)) var->value = FASTEST_DESCENT_SHOWN;
    return var->value;
}

// The element tree the host draws, a field a line: the whole instrument, two faces and two needles drawn
// alike, each with the bitmap it draws, where it sits and how it is drawn. Every element carries DRAW_BIT14
// and the one failure list.
// clang-format off

// Drawing order: background, first face, second face, first needle, second needle.
ElementHeader* const after_background[]   = {&first_face.header, nullptr};
ElementHeader* const after_first_face[]   = {&second_face.header, nullptr};
ElementHeader* const after_second_face[]  = {&first_needle.header, nullptr};
ElementHeader* const after_first_needle[] = {&second_needle.header, nullptr};

constinit StaticImageElement background = {
    .header = {
        .kind = ELEMENT_STATIC,
        .bitmap_id = BMP_BACKGROUND,
        .gauge = &vsi_gauge,
        .next_elements = after_background,
        .failures = vertical_speed_failures,
        .draw_flags = DRAW_TRANSPARENT | DRAW_BIT14,
    },
};

constexpr DialNeedle vertical_speed_needle = {
    .bitmap_id = BMP_NEEDLE,
    .position = NEEDLE_POSITION,
    .pivot = NEEDLE_PIVOT,
    .gauge = &vsi_gauge,
    .token_id = TOKEN_VERTICAL_SPEED,
    .update_callback = vertical_speed_callback,
    .aux_pair = {100, 11},
};

constinit IconElement first_face      = face_icon(BMP_FACE, &vsi_gauge, after_first_face,  DRAW_TRANSPARENT | DRAW_BIT14, vertical_speed_failures);
constinit IconElement second_face     = face_icon(BMP_FACE, &vsi_gauge, after_second_face, DRAW_TRANSPARENT | DRAW_BIT14, vertical_speed_failures);
constinit NeedleElement first_needle  = dial_needle(vertical_speed_needle, first_needle_scale,  after_first_needle, DRAW_TRANSPARENT | DRAW_ERASE | DRAW_BIT14, vertical_speed_failures);
constinit NeedleElement second_needle = dial_needle(vertical_speed_needle, second_needle_scale, nullptr,            DRAW_TRANSPARENT | DRAW_ERASE | DRAW_BIT14, vertical_speed_failures);

// No clickable area: the list gives the host the gauge's area and its help id.
constinit MouseRect help_mouse[] = {
    parent_rect(41993),
    parent_end_rect(),
    list_end_rect(),
};

// clang-format on

// The named variable is registered before the elements are installed.
void GAUGE_CALL install(ResourceHandle resource_handle) {
    host::register_named_var(&vsi_on, NAMED_VAR_TYPE, "vsi_on");
    host::install_elements(root_cell, resource_handle);
    // The host fills the root's host_image during install_elements; only now can it be read.
    host::install_mouse_rects(help_mouse, &vsi_gauge, size_ref_of(background));
    host::register_mouse_rects(help_mouse, &vsi_gauge);
}

// 0 shows the second set, any other value the first.
void GAUGE_CALL update() {
    const bool first = vsi_on != 0;
    set_hidden(second_face.header, first);
    set_hidden(second_needle.header, first);
    set_hidden(first_face.header, !first);
    set_hidden(first_needle.header, !first);
    host::update_elements(root_cell);
}

void GAUGE_CALL kill() {
    host::kill_elements(root_cell);
    host::unregister_named_var("vsi_on");
    host::unregister_mouse_rects(help_mouse, &vsi_gauge);
}

constinit GaugeHeader vsi_gauge = header_610<&root_cell>("WLM K80 VSI", 145, install, update, kill);

}  // namespace
}  // namespace vertspeed

GAUGE_EXPORT gauge::Linkage<1> Linkage;
constinit gauge::Linkage<1> Linkage = {
    .module_id = LINKAGE_MODULE_ID,
    .module_init = module_init,
    .module_deinit = module_deinit,
    .gauge_table = {&vertspeed::vsi_gauge, nullptr},
};
