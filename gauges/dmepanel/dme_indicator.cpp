#include "dme_indicator.h"

#include "dmepanel.h"
#include "face.h"
#include "framework/host_calls.h"
#include "framework/imports.h"
#include "framework/routines.h"
#include "framework/service.h"
#include "framework/tree.h"

using namespace gauge;

namespace dmepanel {
namespace {

// Host variables.
enum Token : std::int32_t {
    TOKEN_TICKS = 1,
    TOKEN_DME1_DISTANCE = 31,
    TOKEN_DME1_GROUND_SPEED = 32,
    TOKEN_DME2_DISTANCE = 35,
    TOKEN_DME2_GROUND_SPEED = 36,
    TOKEN_DME_POWER = 773,
};

// How long each phase of the self-test lasts, in ticks.
constexpr double DASHES_TICKS = 18.0;
constexpr double EIGHTS_TICKS = 36.0;

// The panel's table of host variables. Only the first, the DME power, is ever read.
// clang-format off
constinit ModuleVar host_variables[37] = {
    {.token_id = TOKEN_DME_POWER}, {.token_id = 619}, {.token_id = 1},   {.token_id = 73},  {.token_id = 2},
    {.token_id = 354}, {.token_id = 858}, {.token_id = 44},  {.token_id = 40},  {.token_id = 45},
    {.token_id = 41},  {.token_id = 25},  {.token_id = 43},  {.token_id = 49},  {.token_id = 42},
    {.token_id = 50},  {.token_id = 54},  {.token_id = 28},  {.token_id = 52},  {.token_id = 58},
    {.token_id = 20},  {.token_id = 39},  {.token_id = 81},  {.token_id = 86},  {.token_id = 77},
    {.token_id = 79},  {.token_id = 80},  {.token_id = 60},  {.token_id = 65},  {.token_id = 61},
    {.token_id = 69},  {.token_id = 783}, {.token_id = 103}, {.token_id = 107}, {.token_id = 112},
    {.token_id = 285}, {.token_id = 279},
};
// clang-format on
constinit ModuleVar& power_record = host_variables[0];

// The whole part of a host value: truncated toward zero to 32 bits. A value that is not a number, or whose
// whole part lies outside the 32-bit range, has no whole part there; it gives INT32_MIN, what the
// processor's own conversion answers for it. So such a power is neither 0 nor 1 (the windows freeze), such a
// ground speed shows no knots, and no conversion is left undefined.
constexpr std::int32_t whole_part(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

// The end tick as the comparison takes it: the bits of test_end_tick read as an unsigned number.
double end_tick(const DmeUnit& unit) {
    return static_cast<double>(static_cast<std::uint32_t>(unit.test_end_tick));
}

// MIN: minutes to the station, taken modulo 60, in unsigned 32-bit arithmetic on the bit patterns, so that
// any pair of values gives 0 to 59. A ground speed of 0 gives no time at all: the readout is then negative,
// which shows the window's dashes.
constexpr std::int32_t NO_READOUT = -1;
void compute_readout(DmeUnit& unit) {
    switch (unit.mode) {
        case DME_MODE_MIN: {
            const auto miles = static_cast<std::uint32_t>(unit.distance_whole);
            const auto knots = static_cast<std::uint32_t>(unit.speed_whole);
            unit.readout = knots == 0 ? NO_READOUT : static_cast<std::int32_t>(miles * 60u / knots % 60u);
            unit.readout_valid = 1;
            break;
        }
        case DME_MODE_KTS:
            unit.readout = unit.speed_whole;
            unit.readout_valid = 1;
            break;
        default:
            break;
    }
}

void update_knob(ElementHeader* root, std::int32_t mode) {
    switch (mode) {
        case DME_MODE_OFF:
            hide_nth_element(root, DME_KTS_KNOB, DRAW_HIDDEN);
            show_nth_element(root, DME_OFF_KNOB, DRAW_HIDDEN);
            break;
        case DME_MODE_MIN:  // the face itself shows the knob at MIN
            hide_nth_element(root, DME_OFF_KNOB, DRAW_HIDDEN);
            hide_nth_element(root, DME_KTS_KNOB, DRAW_HIDDEN);
            break;
        case DME_MODE_KTS:
            show_nth_element(root, DME_KTS_KNOB, DRAW_HIDDEN);
            hide_nth_element(root, DME_OFF_KNOB, DRAW_HIDDEN);
            break;
        default:
            break;
    }
}

// Runs the self-test on; the phases end only on an update whose tick meets their end tick exactly.
void advance_test(DmeUnit& unit, double tick) {
    if (unit.test_phase == TEST_DASHES && tick == end_tick(unit)) {
        unit.test_phase = TEST_EIGHTS;
        unit.test_end_tick = whole_part(tick + EIGHTS_TICKS);
    }
    if (unit.test_phase == TEST_EIGHTS && tick == end_tick(unit)) {
        unit.test_phase = TEST_IDLE;
        unit.test_end_tick = NO_TEST_END;
    }
}

template <DmeIndicator& dme>
void install(GaugeHeader&) {
    click_sound_load(dme.click);
}

template <DmeIndicator& dme>
void update(GaugeHeader& gauge) {
    DmeUnit& unit = dme.unit;
    ElementHeader* root = *gauge.element_list;
    host::read_token_var(&power_record);
    unit.power = whole_part(power_record.value);
    host::read_token_var(&dme.ground_speed);
    host::read_token_var(&dme.tick);
    host::read_token_var(&dme.distance);
    unit.distance_whole = whole_part(dme.distance.value);
    unit.speed_whole = whole_part(dme.ground_speed.value);

    if (unit.test_phase == TEST_DASHES)
        show_nth_element(root, DME_TEST_BUTTON, DRAW_HIDDEN);
    else
        hide_nth_element(root, DME_TEST_BUTTON, DRAW_HIDDEN);
    update_knob(root, unit.mode);

    if (unit.test_phase == TEST_IDLE) {
        compute_readout(unit);
    } else if (unit.power == 1) {
        // The readout is left as it was before the test until the next update.
        advance_test(unit, dme.tick.value);
        return;
    }
    // Unpowered, a test ends; any power but 0 and 1 leaves it standing.
    if (unit.power == 0) unit.test_phase = TEST_IDLE;
}

template <DmeIndicator& dme>
void kill(GaugeHeader&) {
    click_sound_release(dme.click);
}

template <DmeIndicator& dme>
std::int32_t GAUGE_CALL on_mode_area(MousePoint*, std::uint32_t) {
    click_sound_play(dme.click);
    dme.unit.mode = dme.unit.mode == DME_MODE_MIN ? DME_MODE_KTS : DME_MODE_MIN;
    dme.unit.unit_on = 1;
    return 0;
}

template <DmeIndicator& dme>
std::int32_t GAUGE_CALL on_off_area(MousePoint*, std::uint32_t) {
    click_sound_play(dme.click);
    dme.unit.mode = DME_MODE_OFF;
    dme.unit.unit_on = 0;
    return 0;
}

// No click: the button is a push button. It starts the test afresh whatever runs and whatever the power.
template <DmeIndicator& dme>
std::int32_t GAUGE_CALL on_test_area(MousePoint*, std::uint32_t) {
    host::read_token_var(&dme.tick);
    dme.unit.test_end_tick = whole_part(dme.tick.value + DASHES_TICKS);
    dme.unit.test_phase = TEST_DASHES;
    return 0;
}

// Which of the fixed texts a window shows, or that it shows its number. Unpowered windows are blank; with
// a power other than 0 and 1 nothing is written and the window keeps its last text.
enum class WindowText { keep, blank, dashes, eights, number };
WindowText window_text(const DmeUnit& unit) {
    if (unit.power == 0) return WindowText::blank;
    if (unit.power != 1) return WindowText::keep;
    if (unit.test_phase == TEST_DASHES) return WindowText::dashes;
    if (unit.test_phase == TEST_EIGHTS) return WindowText::eights;
    if (unit.mode == DME_MODE_OFF) return WindowText::blank;
    return WindowText::number;
}

// Each window shows at most its element's char_count characters: 4 above, 3 below. Like a real DME head
// the upper window shows tenths up to 99.9 and whole miles from there (rounded alike, so 99.96 reads 100)
// up to 9999; what no longer fits, and a distance that is negative or not a number, shows its dashes.
// Each bound lies a hair below the point where the rounding adds a digit, so that no C library's way of
// rounding the last digit can make five characters.
constexpr double FIRST_WHOLE_MILES = 99.95 - 1e-9;     // "%2.1f" rounds 99.95 to 100.0
constexpr double FIRST_UNSHOWN_MILES = 9999.5 - 1e-6;  // "%.0f" rounds 9999.5 to 10000
constexpr std::int32_t LARGEST_READOUT = 999;

void write_distance(char* text, double miles) {
    if (miles >= 0.0 && miles < FIRST_WHOLE_MILES)
        crt_sprintf(text, "%2.1f", miles + 0.0);  // + 0.0: a distance of -0.0 reads 0.0
    else if (miles >= FIRST_WHOLE_MILES && miles < FIRST_UNSHOWN_MILES)
        crt_sprintf(text, "%.0f", miles);
    else
        wsprintfA(text, "%4s", "----");
}

template <DmeIndicator& dme>
double GAUGE_CALL distance_text(StringElement* element) {
    const double result = element->source_var[0].value == 0.0 ? 1.0 : 0.0;
    host::read_token_var(&dme.distance);  // the distance as it stands now, not at the last update
    char* text = element->text;
    switch (window_text(dme.unit)) {
        case WindowText::keep:
            break;
        case WindowText::blank:
            wsprintfA(text, "%4s", "");
            break;
        case WindowText::dashes:
            wsprintfA(text, "%4s", "----");
            break;
        case WindowText::eights:
            wsprintfA(text, "%4s", "8888");
            break;
        case WindowText::number:
            if (dme.unit.readout_valid == 1)
                write_distance(text, dme.distance.value);
            else
                wsprintfA(text, "%4s", "----");
            break;
    }
    return result;
}

template <DmeIndicator& dme>
double GAUGE_CALL readout_text(StringElement* element) {
    const DmeUnit& unit = dme.unit;
    char* text = element->text;
    switch (window_text(unit)) {
        case WindowText::keep:
            break;
        case WindowText::blank:
            wsprintfA(text, "%3s", "");
            break;
        case WindowText::dashes:
            wsprintfA(text, "%3s", "---");
            break;
        case WindowText::eights:
            wsprintfA(text, "%3s", "888");
            break;
        case WindowText::number:
            if (unit.readout_valid == 1 && unit.readout >= 0 && unit.readout <= LARGEST_READOUT)
                wsprintfA(text, "%3d", unit.readout);
            else
                wsprintfA(text, "%3s", "---");
            break;
    }
    return element->source_var[0].value;
}

// The records of one indicator, a field a line: the face, the pushed-in TEST button, the two windows, the
// knob pictures, and the areas of the knob and the button that take clicks.
// clang-format off

constexpr IconElement700 icon(GaugeHeader* gauge, std::int32_t bitmap_id, PixelPoint position,
                              ElementHeader* const* next_elements, std::uint32_t draw_flags,
                              std::int32_t icon_mode) {
    return {
        .header = {
            .kind = ELEMENT_ICON,
            .bitmap_id = bitmap_id,
            .position = position,
            .gauge = gauge,
            .next_elements = next_elements,
            .draw_flags = draw_flags,
        },
        .icon_mode = icon_mode,
        .image_count = 2,
    };
}

constexpr StringElement text_window(GaugeHeader* gauge, TextBox box, ElementHeader* const* next_elements,
                                    const FailureRecord* failures, std::int32_t char_count,
                                    StringCallback update_callback) {
    return {
        .header = {
            .kind = ELEMENT_STRING,
            .bitmap_id = NO_BITMAP,
            .position = box.position,
            .gauge = gauge,
            .next_elements = next_elements,
            .failures = failures,
            .draw_flags = DRAW_ERASE | DRAW_BRIGHT,
        },
        .source_var = {{.token_id = TOKEN_TICKS}, {}, {}},
        .width = box.width,
        .height = box.height,
        .text_color = colorref(255, 128, 0),
        .background_color = colorref(0, 0, 0),
        .highlight_color = colorref(255, 255, 0),
        .font_name = "ARIAL",
        .font_weight = 400,
        .font_charset = 1,
        .text_format = DT_CENTER | DT_VCENTER | DT_SINGLELINE,
        .char_count = char_count,
        .update_callback = update_callback,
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

template <DmeIndicator& self>
constexpr DmeIndicator dme_indicator(const char* title, std::int32_t distance_token,
                                     std::int32_t speed_token) {
    GaugeHeader* const gauge = &self.gauge_header.header;
    return {
        .unit = {.mode = DME_MODE_OFF, .test_phase = TEST_IDLE, .test_end_tick = NO_TEST_END},
        .distance = {.token_id = distance_token},
        .ground_speed = {.token_id = speed_token},
        .tick = {.token_id = TOKEN_TICKS},
        .click = {.loaded = 0, .handle = 0, .path = CLICK_SOUND_PATH},
        .face = {
            .header = {
                .kind = ELEMENT_STATIC,
                .bitmap_id = BMP_DME_FACE,
                .gauge = gauge,
                .next_elements = self.followers[DME_FACE],
                .draw_flags = DRAW_TRANSPARENT,
            },
        },
        .test_button = icon(gauge, BMP_TEST_PRESSED, TEST_BUTTON_POSITION, self.followers[DME_TEST_BUTTON],
                            DRAW_HIDDEN | DRAW_ERASE | DRAW_TRANSPARENT, 1),
        .readout_window = text_window(gauge, READOUT_BOX, self.followers[DME_READOUT_WINDOW],
                                      self.text_failures, 3, readout_text<self>),
        .distance_window = text_window(gauge, DISTANCE_BOX, self.followers[DME_DISTANCE_WINDOW],
                                       self.text_failures, 4, distance_text<self>),
        .kts_knob = icon(gauge, BMP_MODE_KNOB_KTS, MODE_KNOB_POSITION, self.followers[DME_KTS_KNOB],
                         DRAW_HIDDEN | DRAW_ERASE | DRAW_TRANSPARENT, 6),
        .off_knob = icon(gauge, BMP_MODE_KNOB_OFF, MODE_KNOB_POSITION, nullptr,
                         DRAW_ERASE | DRAW_TRANSPARENT, 6),
        .followers = {
            {&self.test_button.header, nullptr},
            {&self.readout_window.header, nullptr},
            {&self.distance_window.header, nullptr},
            {&self.kts_knob.header, nullptr},
            {&self.off_knob.header, nullptr},
        },
        .text_failures = {
            {.key = 20, .action = 2},
            {.key = 14, .action = 2},
            {.key = 0},
        },
        .root_cell = &self.face.header,
        .mouse_rects = {
            parent_rect(),
            area(MODE_AREA, CURSOR_HAND, on_mode_area<self>),
            area(OFF_AREA, CURSOR_HAND, on_off_area<self>),
            area(TEST_AREA, CURSOR_HAND, on_test_area<self>),
            parent_end_rect(),
            list_end_rect(),
        },
        .gauge_header = {
            .header = shared_routines_header<&::Linkage>(
                title, &self.root_cell, 38, self.mouse_rects,
                service_callback<install<self>, update<self>, kill<self>>),
        },
    };
}

// clang-format on

}  // namespace

constinit DmeIndicator dme1 = dme_indicator<dme1>("dme1", TOKEN_DME1_DISTANCE, TOKEN_DME1_GROUND_SPEED);
constinit DmeIndicator dme2 = dme_indicator<dme2>("dme2", TOKEN_DME2_DISTANCE, TOKEN_DME2_GROUND_SPEED);

}  // namespace dmepanel
