// The DME panel: the DME head's face, its mode knob at KTS and at OFF, the HOLD/NORM knob at HOLD, the
// pressed TEST button, and the audio switch's base and its knob turned either way.
#include <numbers>

#include "artwork/canvas.h"
#include "artwork/module_artwork.h"
#include "artwork/text.h"
#include "gauges/dmepanel/face.h"

namespace artwork {
namespace {

using namespace dmepanel;

constexpr double PI = std::numbers::pi;

// The plate and what is cut into it.
constexpr Rgb PLATE = grey(73);
constexpr Rgb OUTLINE = grey(210);
constexpr double OUTLINE_INSET = 10.5;  // the line's middle, from the plate's edge
constexpr double OUTLINE_CUT = 13;      // the corners cut off the outline
constexpr double OUTLINE_WIDTH = 1;
constexpr double CORNER_SCREW_INSET = 8.5;
constexpr double CORNER_SCREW_RADIUS = 5.5;

// Screw heads: near-black, so that nothing of the face is left out.
constexpr Rgb SCREW_HEAD = grey(16);
constexpr Rgb SCREW_SLOT = grey(56);

constexpr Rgb BEZEL = grey(48);
constexpr Rgb BEZEL_SHADOW = grey(32);  // the recess's upper and left walls
constexpr Rgb BEZEL_LIGHT = grey(90);   // its lower and right edges
constexpr double BEZEL_LEFT = 48, BEZEL_TOP = 32, BEZEL_RIGHT = 165, BEZEL_BOTTOM = 147;
constexpr double BEZEL_CORNER = 6;
constexpr Rgb WINDOW = grey(8);

constexpr Point LEGEND_CENTRE = {106.5, 91.5};  // DME MILES, between the windows
constexpr Point LEGEND_SCREWS[] = {{61.5, 91.5}, {151.5, 91.5}};
constexpr double LEGEND_SCREW_RADIUS = 3.5;

// The TEST button: a lamp you press, sitting in a light-grey ring. The lamp has the pressed picture's centre,
// so that the picture covers it.
constexpr Point LAMP_CENTRE = {TEST_BUTTON_POSITION.x + TEST_BUTTON_SIZE / 2.0,
                               TEST_BUTTON_POSITION.y + TEST_BUTTON_SIZE / 2.0};
constexpr double LAMP_RADIUS = 7.5;
constexpr Rgb LAMP_RED = {255, 0, 0};
constexpr Rgb LAMP_RIM = {140, 45, 35};
constexpr Rgb BUTTON_RING = grey(210);
constexpr double BUTTON_RADIUS = 10;  // the ring's outer edge
constexpr double BUTTON_RING_WIDTH = 1.5;
constexpr Rgb BUTTON_WELL = grey(24);  // the hole in the plate the lamp sits in, seen round a pushed lamp
constexpr Point TEST_LEGEND = {LAMP_CENTRE.x, 58};

// Knobs: a black disc with a white pointer through its middle and a white dot by the end it selects.
constexpr double KNOB_RADIUS = 14.5;
constexpr Rgb KNOB = grey(16);
constexpr Rgb KNOB_RIM = grey(40);
constexpr double POINTER_HALF_LENGTH = 7;
constexpr double POINTER_WIDTH = 2;
constexpr double DOT_DISTANCE = 10.5;
constexpr double DOT_RADIUS = 1.5;

constexpr Point knob_centre(PixelPoint top_left) {
    return {top_left.x + KNOB_SIZE / 2.0, top_left.y + KNOB_SIZE / 2.0};
}
constexpr Point MODE_KNOB = knob_centre(MODE_KNOB_POSITION);
constexpr Point HOLD_KNOB = knob_centre(HOLD_KNOB_POSITION);

// Where a knob points: its pointer's direction, and the end the dot marks (y grows downward).
struct Setting {
    double pointer;  // the pointer's angle; the line runs both ways from the centre
    double dot;      // the angle of the dot
};
constexpr Setting AT_NORM = {0, 0};                // horizontal, dot to the right
constexpr Setting AT_MIN = {0, PI};                // horizontal, dot to the left
constexpr Setting AT_KTS = {PI / 4, -3 * PI / 4};  // upper left to lower right, dot upper left
constexpr Setting AT_OFF = {-PI / 4, 3 * PI / 4};  // lower left to upper right, dot lower left
constexpr Setting AT_HOLD = {-PI / 4, -PI / 4};    // lower left to upper right, dot upper right

constexpr TextStyle LEGEND_STYLE = {Weight::bold, 11, WHITE};
constexpr TextStyle SMALL_LEGEND = {Weight::bold, 8.5, WHITE};
constexpr double MODE_LEGEND_X = 134;  // KTS, MIN and OFF, stacked left of the mode knob
constexpr double MODE_LEGEND_Y[] = {157.5, 169.5, 181.5};

// The TEST button held down: the same lamp unlit and flat, pushed a pixel down and right into its well.
constexpr Rgb PRESSED_RED = {189, 45, 45};
constexpr double PUSH = 1;

// The audio switch's knob: near-black face, a grey rim lit from the top left, a broad bright pointer and its
// faint other half; round the top of the face the two settings are marked, off (a
// ring, to the upper left) and on (a bar, to the upper right), so the pointer always points at one of them.
constexpr Point SWITCH_CENTRE = {SWITCH_SIZE / 2.0, SWITCH_SIZE / 2.0};
constexpr double SWITCH_RADIUS = 15;
constexpr double SWITCH_RIM_WIDTH = 2.5;
constexpr Rgb SWITCH_FACE = grey(32);
constexpr Rgb SWITCH_RIM = grey(128);
constexpr Rgb SWITCH_RIM_LIT = grey(176);
constexpr Rgb SWITCH_RIM_SHADED = grey(84);
constexpr Rgb POINTER_BRIGHT = WHITE;
constexpr Rgb POINTER_FAINT = grey(90);
constexpr double SWITCH_POINTER_LENGTH = 6.5;  // to the round end of the line
constexpr double SWITCH_POINTER_WIDTH = 3;
constexpr double SWITCH_FAINT_LENGTH = 9;
constexpr double SWITCH_MARK_RADIUS = 10.5;  // the marks' middles, from the centre
constexpr Rgb SWITCH_MARK = grey(230);
constexpr double OFF_DIRECTION = -3 * PI / 4, ON_DIRECTION = -PI / 4;

void draw_screw(cairo_t* cr, Point centre, double radius) {
    fill_disc(cr, centre, radius, SCREW_HEAD);
    radial_mark(cr, centre, -PI / 4, -(radius - 1.5), radius - 1.5, 1, SCREW_SLOT);
}

void draw_outline(cairo_t* cr) {
    const double left = OUTLINE_INSET, top = OUTLINE_INSET;
    const double right = FACE_WIDTH - OUTLINE_INSET, bottom = FACE_HEIGHT - OUTLINE_INSET;
    cairo_new_path(cr);
    cairo_move_to(cr, left + OUTLINE_CUT, top);
    cairo_line_to(cr, right - OUTLINE_CUT, top);
    cairo_line_to(cr, right, top + OUTLINE_CUT);
    cairo_line_to(cr, right, bottom - OUTLINE_CUT);
    cairo_line_to(cr, right - OUTLINE_CUT, bottom);
    cairo_line_to(cr, left + OUTLINE_CUT, bottom);
    cairo_line_to(cr, left, bottom - OUTLINE_CUT);
    cairo_line_to(cr, left, top + OUTLINE_CUT);
    cairo_close_path(cr);
    cairo_set_line_width(cr, OUTLINE_WIDTH);
    set_colour(cr, OUTLINE);
    cairo_stroke(cr);
}

void rounded_rectangle(cairo_t* cr, double left, double top, double right, double bottom, double radius) {
    cairo_new_path(cr);
    cairo_arc(cr, right - radius, top + radius, radius, -PI / 2, 0);
    cairo_arc(cr, right - radius, bottom - radius, radius, 0, PI / 2);
    cairo_arc(cr, left + radius, bottom - radius, radius, PI / 2, PI);
    cairo_arc(cr, left + radius, top + radius, radius, PI, 3 * PI / 2);
    cairo_close_path(cr);
}

// A recess: the walls that face the light (from the top left) in shadow, the far edges lit.
void draw_bezel(cairo_t* cr) {
    rounded_rectangle(cr, BEZEL_LEFT, BEZEL_TOP, BEZEL_RIGHT, BEZEL_BOTTOM, BEZEL_CORNER);
    set_colour(cr, BEZEL);
    cairo_fill_preserve(cr);
    cairo_pattern_t* walls = cairo_pattern_create_linear(BEZEL_LEFT, BEZEL_TOP, BEZEL_RIGHT, BEZEL_BOTTOM);
    add_colour_stop(walls, 0, BEZEL_SHADOW);
    add_colour_stop(walls, 0.5, BEZEL);
    add_colour_stop(walls, 1, BEZEL_LIGHT);
    cairo_set_source(cr, walls);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    cairo_pattern_destroy(walls);
}

// A window of pixels, edges included.
void fill_window(cairo_t* cr, PixelBox box) {
    cairo_new_path(cr);
    cairo_rectangle(cr, box.left, box.top, box.right - box.left + 1, box.bottom - box.top + 1);
    set_colour(cr, WINDOW);
    cairo_fill(cr);
}

// The ring alone, so that it can lie over a lamp pushed in under its edge.
void draw_ring(cairo_t* cr, Point centre) {
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_arc(cr, centre.x, centre.y, BUTTON_RADIUS, 0, 2 * PI);
    cairo_new_sub_path(cr);
    cairo_arc(cr, centre.x, centre.y, BUTTON_RADIUS - BUTTON_RING_WIDTH, 0, 2 * PI);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    set_colour(cr, BUTTON_RING);
    cairo_fill(cr);
    cairo_restore(cr);
}

void draw_button_ring(cairo_t* cr, Point centre) {
    fill_disc(cr, centre, BUTTON_RADIUS - BUTTON_RING_WIDTH, BUTTON_WELL);
    draw_ring(cr, centre);
}

void draw_lamp(cairo_t* cr) {
    draw_button_ring(cr, LAMP_CENTRE);
    fill_disc(cr, LAMP_CENTRE, LAMP_RADIUS, LAMP_RIM);
    cairo_pattern_t* glow = cairo_pattern_create_radial(LAMP_CENTRE.x - 2.5, LAMP_CENTRE.y - 2.5, 0,
                                                        LAMP_CENTRE.x, LAMP_CENTRE.y, LAMP_RADIUS - 1);
    add_colour_stop(glow, 0, {255, 200, 200});
    add_colour_stop(glow, 0.35, LAMP_RED);
    add_colour_stop(glow, 1, LAMP_RED);
    cairo_new_path(cr);
    cairo_arc(cr, LAMP_CENTRE.x, LAMP_CENTRE.y, LAMP_RADIUS - 1, 0, 2 * PI);
    cairo_set_source(cr, glow);
    cairo_fill(cr);
    cairo_pattern_destroy(glow);
}

void draw_knob(cairo_t* cr, Point centre, Setting setting) {
    fill_disc(cr, centre, KNOB_RADIUS, KNOB_RIM);
    fill_disc(cr, centre, KNOB_RADIUS - 1.5, KNOB);
    const Point from = polar(centre, setting.pointer, -POINTER_HALF_LENGTH);
    const Point to = polar(centre, setting.pointer, POINTER_HALF_LENGTH);
    cairo_new_path(cr);
    cairo_move_to(cr, from.x, from.y);
    cairo_line_to(cr, to.x, to.y);
    cairo_set_line_width(cr, POINTER_WIDTH);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    set_colour(cr, WHITE);
    cairo_stroke(cr);
    fill_disc(cr, polar(centre, setting.dot, DOT_DISTANCE), DOT_RADIUS, WHITE);
}

IndexedImage draw_face() {
    Canvas canvas(FACE_WIDTH, FACE_HEIGHT);
    cairo_t* cr = canvas.cr();
    cairo_set_source_rgb(cr, PLATE.red / 255.0, PLATE.green / 255.0, PLATE.blue / 255.0);
    cairo_paint(cr);
    for (double x : {CORNER_SCREW_INSET, FACE_WIDTH - CORNER_SCREW_INSET})
        for (double y : {CORNER_SCREW_INSET, FACE_HEIGHT - CORNER_SCREW_INSET})
            draw_screw(cr, {x, y}, CORNER_SCREW_RADIUS);
    draw_outline(cr);

    draw_bezel(cr);
    fill_window(cr, UPPER_WINDOW);
    fill_window(cr, LOWER_WINDOW);
    draw_text_centred(cr, LEGEND_STYLE, "DME  MILES", LEGEND_CENTRE);
    for (Point screw : LEGEND_SCREWS) draw_screw(cr, screw, LEGEND_SCREW_RADIUS);

    draw_lamp(cr);
    draw_text_centred(cr, SMALL_LEGEND, "TEST", TEST_LEGEND);

    draw_knob(cr, HOLD_KNOB, AT_NORM);
    draw_text_centred(cr, SMALL_LEGEND, "HOLD", {HOLD_KNOB.x, HOLD_KNOB.y - KNOB_RADIUS - 5});
    draw_text_centred(cr, SMALL_LEGEND, "NORM", {HOLD_KNOB.x + KNOB_RADIUS + 17, HOLD_KNOB.y});

    draw_knob(cr, MODE_KNOB, AT_MIN);
    const char* const mode_legends[] = {"KTS", "MIN", "OFF"};
    for (int i = 0; i < 3; ++i)
        draw_text_centred(cr, SMALL_LEGEND, mode_legends[i], {MODE_LEGEND_X, MODE_LEGEND_Y[i]});
    return canvas.quantised(panel_palette());
}

// A knob picture as an icon draws it over the face: on the face's own grey, or see-through around it.
IndexedImage draw_knob_picture(Setting setting, bool on_plate) {
    Canvas canvas(KNOB_SIZE, KNOB_SIZE);
    cairo_t* cr = canvas.cr();
    if (on_plate) {
        set_colour(cr, PLATE);
        cairo_paint(cr);
    }
    draw_knob(cr, {KNOB_SIZE / 2.0, KNOB_SIZE / 2.0}, setting);
    return canvas.quantised(panel_palette());
}

IndexedImage draw_pressed_button() {
    Canvas canvas(TEST_BUTTON_SIZE, TEST_BUTTON_SIZE);
    cairo_t* cr = canvas.cr();
    const Point centre = {TEST_BUTTON_SIZE / 2.0, TEST_BUTTON_SIZE / 2.0};
    // On the plate's grey, so that the ring's outer edge blends as it does on the face; then everything
    // beyond that edge cut away whole, pure black, so that no dark fringe shows round the ring.
    set_colour(cr, PLATE);
    cairo_paint(cr);
    fill_disc(cr, centre, BUTTON_RADIUS - BUTTON_RING_WIDTH, BUTTON_WELL);
    fill_disc(cr, {centre.x + PUSH, centre.y + PUSH}, LAMP_RADIUS, PRESSED_RED);
    draw_ring(cr, centre);
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_new_path(cr);
    cairo_rectangle(cr, 0, 0, TEST_BUTTON_SIZE, TEST_BUTTON_SIZE);
    cairo_new_sub_path(cr);
    cairo_arc(cr, centre.x, centre.y, BUTTON_RADIUS + 0.5, 0, 2 * PI);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr);
    cairo_restore(cr);
    return canvas.quantised(panel_palette());
}

IndexedImage draw_switch_base() {
    Canvas canvas(SWITCH_SIZE, SWITCH_SIZE);  // nothing drawn: pure black throughout
    return canvas.quantised(panel_palette());
}

// The marks of the two settings, in the face just inside the rim.
void draw_switch_marks(cairo_t* cr) {
    const Point off = polar(SWITCH_CENTRE, OFF_DIRECTION, SWITCH_MARK_RADIUS);
    stroke_circle(cr, off, 1.7, 1.2, SWITCH_MARK);
    radial_mark(cr, SWITCH_CENTRE, ON_DIRECTION, SWITCH_MARK_RADIUS - 2, SWITCH_MARK_RADIUS + 1.8, 1.6,
                SWITCH_MARK);
}

// The knob turned left (off) points to the upper left; turned right (on), to the upper right.
IndexedImage draw_switch_knob(bool turned_right) {
    Canvas canvas(SWITCH_SIZE, SWITCH_SIZE);
    cairo_t* cr = canvas.cr();
    cairo_pattern_t* rim = cairo_pattern_create_linear(0, 0, SWITCH_SIZE, SWITCH_SIZE);
    add_colour_stop(rim, 0.2, SWITCH_RIM_LIT);
    add_colour_stop(rim, 0.5, SWITCH_RIM);
    add_colour_stop(rim, 0.8, SWITCH_RIM_SHADED);
    cairo_new_path(cr);
    cairo_arc(cr, SWITCH_CENTRE.x, SWITCH_CENTRE.y, SWITCH_RADIUS, 0, 2 * PI);
    cairo_set_source(cr, rim);
    cairo_fill(cr);
    cairo_pattern_destroy(rim);
    fill_disc(cr, SWITCH_CENTRE, SWITCH_RADIUS - SWITCH_RIM_WIDTH, SWITCH_FACE);
    draw_switch_marks(cr);
    const double bright = turned_right ? ON_DIRECTION : OFF_DIRECTION;
    radial_mark(cr, SWITCH_CENTRE, bright + PI, 0, SWITCH_FAINT_LENGTH, 1.5, POINTER_FAINT);
    radial_mark(cr, SWITCH_CENTRE, bright, 0, SWITCH_POINTER_LENGTH, SWITCH_POINTER_WIDTH, POINTER_BRIGHT);
    fill_disc(cr, polar(SWITCH_CENTRE, bright, SWITCH_POINTER_LENGTH), SWITCH_POINTER_WIDTH / 2,
              POINTER_BRIGHT);
    fill_disc(cr, SWITCH_CENTRE, SWITCH_POINTER_WIDTH / 2, POINTER_BRIGHT);
    return canvas.quantised(panel_palette());
}

std::vector<Picture> draw() {
    return {
        {BMP_DME_FACE, draw_face()},
        {BMP_MODE_KNOB_KTS, draw_knob_picture(AT_KTS, true)},
        {BMP_MODE_KNOB_OFF, draw_knob_picture(AT_OFF, true)},
        {BMP_HOLD_KNOB, draw_knob_picture(AT_HOLD, false)},
        {BMP_TEST_PRESSED, draw_pressed_button()},
        {BMP_AUDIO_ON, draw_switch_knob(true)},
        {BMP_AUDIO_OFF, draw_switch_knob(false)},
        {BMP_AUDIO_BASE, draw_switch_base()},
    };
}

}  // namespace

extern const ModuleArtwork dmepanel_artwork = {
    .name = "dmepanel",
    .draw = draw,
    .dial_layers = {},
    .needles = {},
};

}  // namespace artwork
