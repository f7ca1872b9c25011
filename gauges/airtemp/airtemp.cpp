// Outside air temperature gauge "WLM K80 Temp gauge": one needle on a -60 to +60 degree Celsius dial, and a
// lit face and needle in place of the normal ones while the panel sets "oat_on" to 1.
#include "dial.h"
#include "framework/dial_elements.h"
#include "framework/linkage.h"
#include "framework/routines.h"
#include "framework/static_image.h"
#include "framework/tree.h"

using namespace gauge;

namespace airtemp {
namespace {

extern GaugeHeader temp_gauge;
extern StaticImageElement background;
extern IconElement lit_face, normal_face;
extern NeedleElement lit_needle, normal_needle;

// Registered as "oat_on"; the rest of the panel writes it.
constinit std::int32_t oat_on = 0;

constinit ElementHeader* root_cell = &background.header;

constexpr FailureRecord temperature_failures[] = {
    {.key = 1, .action = 1},
    {.key = 0},
};

// Each needle has its own copy of the scale.
constinit Calibration<TEMPERATURE_SCALE_ROWS> lit_needle_scale = std::to_array(temperature_scale);
constinit Calibration<TEMPERATURE_SCALE_ROWS> normal_needle_scale = std::to_array(temperature_scale);

// Host units to degrees, held to the dial; a value that is not a number reads as the cold end.
double GAUGE_CALL temperature_callback(ModuleVar* var) {
    var->value *= HOST_UNITS_PER_DEGREE;
    if (var->value > WARMEST_SHOWN) var->value = WARMEST_SHOWN;
    if (!(var->value >= COLDEST_SHOWN)) var->value = COLDEST_SHOWN;
    return var->value;
}

// The element tree the host draws, a field a line: the bezel, the lit and the normal face, the lit and the
// normal needle, each with the bitmap it draws, where it sits and how it is drawn.
// clang-format off

// Drawing order: background, lit face, normal face, lit needle, normal needle.
ElementHeader* const after_background[] = {&lit_face.header, nullptr};
ElementHeader* const after_lit_face[] = {&normal_face.header, nullptr};
ElementHeader* const after_normal_face[] = {&lit_needle.header, nullptr};
ElementHeader* const after_lit_needle[] = {&normal_needle.header, nullptr};

constinit StaticImageElement background = {
    .header = {
        .kind = ELEMENT_STATIC,
        .bitmap_id = BMP_BACKGROUND,
        .gauge = &temp_gauge,
        .next_elements = after_background,
        .draw_flags = DRAW_TRANSPARENT,
    },
};

constexpr DialNeedle temperature_needle = {
    .bitmap_id = BMP_NEEDLE,
    .position = NEEDLE_POSITION,
    .pivot = NEEDLE_PIVOT,
    .gauge = &temp_gauge,
    .token_id = TOKEN_OUTSIDE_AIR,
    .update_callback = temperature_callback,
    .aux_pair = {108, 21},
};

constinit IconElement lit_face       = face_icon(BMP_FACE, &temp_gauge, after_lit_face,    DRAW_TRANSPARENT | DRAW_BRIGHT);
constinit IconElement normal_face    = face_icon(BMP_FACE, &temp_gauge, after_normal_face, DRAW_TRANSPARENT);
constinit NeedleElement lit_needle   = dial_needle(temperature_needle, lit_needle_scale,    after_lit_needle, DRAW_TRANSPARENT | DRAW_ERASE | DRAW_BRIGHT, temperature_failures);
constinit NeedleElement normal_needle = dial_needle(temperature_needle, normal_needle_scale, nullptr,          DRAW_TRANSPARENT | DRAW_ERASE,               temperature_failures);

// clang-format on

void GAUGE_CALL install(ResourceHandle resource_handle) {
    host::install_elements(root_cell, resource_handle);
    host::register_named_var(&oat_on, NAMED_VAR_TYPE, "oat_on");
}

// Only exactly 1 lights the gauge; any other value shows the normal set.
void GAUGE_CALL update() {
    const bool lit = oat_on == 1;
    set_hidden(lit_needle.header, !lit);
    set_hidden(lit_face.header, !lit);
    set_hidden(normal_needle.header, lit);
    set_hidden(normal_face.header, lit);
    host::update_elements(root_cell);
}

void GAUGE_CALL kill() {
    host::unregister_named_var("oat_on");
    host::kill_elements(root_cell);
}

constinit GaugeHeader temp_gauge = header_610<&root_cell>("WLM K80 Temp gauge", 57, install, update, kill);

}  // namespace
}  // namespace airtemp

GAUGE_EXPORT gauge::Linkage<1> Linkage;
constinit gauge::Linkage<1> Linkage = {
    .module_id = LINKAGE_MODULE_ID,
    .module_init = module_init,
    .module_deinit = module_deinit,
    .gauge_table = {&airtemp::temp_gauge, nullptr},
};
