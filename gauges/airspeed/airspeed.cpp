// Airspeed indicator "K80 ASI": one needle on a 0 to 260 knot dial, and a speed bug on the rim that the
// pilot sets in steps of 10 knots with the two halves of a knob. While the panel sets "asi1_on" to any
// value but 0 a lit face, needle and bug show in place of the normal ones.
#include "dial.h"
#include "framework/dial_elements.h"
#include "framework/linkage.h"
#include "framework/routines.h"
#include "framework/static_image.h"
#include "framework/tree.h"

using namespace gauge;

namespace airspeed {
namespace {

extern GaugeHeader asi_gauge;
extern StaticImageElement background;
extern IconElement lit_face, normal_face;
extern NeedleElement lit_needle, normal_needle, lit_bug, normal_bug;

// Registered as "asi1_on"; the rest of the panel writes it.
constinit std::int32_t asi1_on = 0;

// Knots. Only the knob's handlers change it, and nothing resets it while the module stays loaded.
constinit std::int32_t speed_bug = BUG_SLOWEST;

constinit ElementHeader* root_cell = &background.header;

constexpr FailureRecord airspeed_failures[] = {
    {.key = 1, .action = 1},
    {.key = 0},
};

// Each needle has its own copy of its scale.
constinit Calibration<AIRSPEED_SCALE_ROWS> lit_needle_scale = std::to_array(airspeed_scale);
constinit Calibration<AIRSPEED_SCALE_ROWS> normal_needle_scale = std::to_array(airspeed_scale);
constinit Calibration<BUG_SCALE_ROWS> lit_bug_scale = bug_scale();
constinit Calibration<BUG_SCALE_ROWS> normal_bug_scale = bug_scale();

// Token 61 arrives in knots. Only the top of the dial limits it: slow speeds, down to 0 and below, go to the
// host as they are, and so does a value that is not a number.
double GAUGE_CALL airspeed_callback(ModuleVar* var) {
    if (var->value > FASTEST_SHOWN) var->value = FASTEST_SHOWN;
    return var->value;
}

// The bug shows the knob's setting, whatever the host put into the variable.
double GAUGE_CALL speed_bug_callback(ModuleVar* var) {
    var->value = speed_bug;
    return var->value;
}

// One step a call; the host may call a stepping handler several times for one press, the limits hold.
std::int32_t GAUGE_CALL speed_bug_down(MousePoint*, std::uint32_t) {
    speed_bug -= BUG_STEP;
    if (speed_bug < BUG_SLOWEST) speed_bug = BUG_SLOWEST;
    return 0;
}

std::int32_t GAUGE_CALL speed_bug_up(MousePoint*, std::uint32_t) {
    speed_bug += BUG_STEP;
    if (speed_bug > BUG_FASTEST) speed_bug = BUG_FASTEST;
    return 0;
}

// The element tree the host draws, a field a line: the bezel with the bug knob, the faces, the airspeed
// needles and the speed bugs, each with the bitmap it draws, where it sits and how it is drawn.
// clang-format off

// Drawing order: background, lit face, normal face, lit needle, normal needle, lit bug, normal bug.
ElementHeader* const after_background[]    = {&lit_face.header, nullptr};
ElementHeader* const after_lit_face[]      = {&normal_face.header, nullptr};
ElementHeader* const after_normal_face[]   = {&lit_needle.header, nullptr};
ElementHeader* const after_lit_needle[]    = {&normal_needle.header, nullptr};
ElementHeader* const after_normal_needle[] = {&lit_bug.header, nullptr};
ElementHeader* const after_lit_bug[]       = {&normal_bug.header, nullptr};

constinit StaticImageElement background = {
    .header = {
        .kind = ELEMENT_STATIC,
        .bitmap_id = BMP_BACKGROUND,
        .gauge = &asi_gauge,
        .next_elements = after_background,
        .failures = airspeed_failures,
        .draw_flags = DRAW_TRANSPARENT,
    },
};

constexpr DialNeedle airspeed_needle = {
    .bitmap_id = BMP_NEEDLE,
    .position = NEEDLE_POSITION,
    .pivot = NEEDLE_PIVOT,
    .gauge = &asi_gauge,
    .token_id = TOKEN_AIRSPEED,
    .update_callback = airspeed_callback,
    .aux_pair = {140, 26},
};

constexpr DialNeedle bug_needle = {
    .bitmap_id = BMP_BUG,
    .position = NEEDLE_POSITION,
    .pivot = BUG_PIVOT,
    .gauge = &asi_gauge,
    .token_id = 0,
    .update_callback = speed_bug_callback,
    .aux_pair = {140, 26},
};

constinit IconElement lit_face        = face_icon(BMP_FACE, &asi_gauge, after_lit_face,    DRAW_TRANSPARENT | DRAW_BRIGHT);
constinit IconElement normal_face     = face_icon(BMP_FACE, &asi_gauge, after_normal_face, DRAW_TRANSPARENT);
constinit NeedleElement lit_needle    = dial_needle(airspeed_needle, lit_needle_scale,    after_lit_needle,    DRAW_TRANSPARENT | DRAW_ERASE | DRAW_BRIGHT, airspeed_failures);
constinit NeedleElement normal_needle = dial_needle(airspeed_needle, normal_needle_scale, after_normal_needle, DRAW_TRANSPARENT | DRAW_ERASE,               airspeed_failures);
// The lit bug alone carries no failure list.
constinit NeedleElement lit_bug       = dial_needle(bug_needle,      lit_bug_scale,       after_lit_bug,       DRAW_TRANSPARENT | DRAW_ERASE | DRAW_BRIGHT, nullptr);
constinit NeedleElement normal_bug    = dial_needle(bug_needle,      normal_bug_scale,    nullptr,             DRAW_TRANSPARENT | DRAW_ERASE,               airspeed_failures);

// The knob's left half lowers the bug, its right half raises it.
constinit MouseRect bug_knob_mouse[] = {
    parent_rect(),
    {.kind = RECT_CHILD, .box = BUG_DOWN_BOX, .cursor = CURSOR_DOWN, .mouse_flags = MOUSE_LEFT_CLICK | MOUSE_BIT21, .handler = speed_bug_down},
    {.kind = RECT_CHILD, .box = BUG_UP_BOX,   .cursor = CURSOR_UP,   .mouse_flags = MOUSE_LEFT_CLICK | MOUSE_BIT21, .handler = speed_bug_up},
    parent_end_rect({.x = 0, .y = 16384, .width = 0, .height = 0}),
    list_end_rect(),
};

// clang-format on

void GAUGE_CALL install(ResourceHandle resource_handle) {
    host::install_elements(root_cell, resource_handle);
    host::register_named_var(&asi1_on, NAMED_VAR_TYPE, "asi1_on");
    // The host fills the root's host_image during install_elements; only now can it be read.
    host::install_mouse_rects(bug_knob_mouse, &asi_gauge, size_ref_of(background));
    host::register_mouse_rects(bug_knob_mouse, &asi_gauge);
}

// Any value but 0 lights the gauge.
void GAUGE_CALL update() {
    const bool lit = asi1_on != 0;
    set_hidden(normal_needle.header, lit);
    set_hidden(normal_face.header, lit);
    set_hidden(normal_bug.header, lit);
    set_hidden(lit_needle.header, !lit);
    set_hidden(lit_face.header, !lit);
    set_hidden(lit_bug.header, !lit);
    host::update_elements(root_cell);
}

void GAUGE_CALL kill() {
    host::kill_elements(root_cell);
    host::unregister_named_var("asi1_on");
    host::unregister_mouse_rects(bug_knob_mouse, &asi_gauge);
}

constinit GaugeHeader asi_gauge = header_610<&root_cell>("K80 ASI", 57, install, update, kill);

}  // namespace
}  // namespace airspeed

GAUGE_EXPORT gauge::Linkage<1> Linkage;
constinit gauge::Linkage<1> Linkage = {
    .module_id = LINKAGE_MODULE_ID,
    .module_init = module_init,
    .module_deinit = module_deinit,
    .gauge_table = {&airspeed::asi_gauge, nullptr},
};
