// The airspeed indicator: bezel background with the bug knob, dial face, needle and speed bug.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "artwork/bezel.h"
#include "artwork/canvas.h"
#include "artwork/dial_types.h"
#include "artwork/module_artwork.h"
#include "artwork/scale.h"
#include "artwork/text.h"
#include "gauges/airspeed/dial.h"

namespace artwork {
namespace {

constexpr int DIAL_SIZE = 299;  // background and face are square
const Point CENTRE = pixel_centre(airspeed::NEEDLE_POSITION);

// Background: an octagonal front over pixels 8 to 294 across and 4 to 292 down.
constexpr Octagon BEZEL = {8, 4, 295, 293, 40};
constexpr double BEZEL_RIM_WIDTH = 4;
constexpr Rgb RIM_LIT = grey(215);
constexpr Rgb RIM_SHADED = grey(165);
constexpr Rgb FRONT = grey(24);
constexpr Rgb FRONT_DARK = grey(16);        // mixed into the front between the two plain bands
constexpr double PLAIN_TOP_END = 65;        // the plain band along the top ends above this row
constexpr double PLAIN_BOTTOM_START = 259;  // and the one along the bottom starts on this one

struct Screw {
    Point centre;
    double angle;  // of the cross
};
// One in each corner beside the cut edge; the bottom-left one stands higher, leaving its corner to the knob.
constexpr Screw SCREWS[] = {
    {{41.5, 37.5}, 0.2}, {{261.5, 37.5}, 0.6}, {{261.5, 260.5}, 0.35}, {{27.5, 222.5}, 0.75}};
constexpr double SCREW_RADIUS = 12.5;
constexpr ScrewLook SCREW_LOOK = {.lit = grey(225), .shaded = grey(130), .rim = grey(90), .recess = grey(40)};

// The bug knob, whose halves the gauge's two mouse boxes cover.
constexpr Point KNOB_CENTRE = {61.5, 267.5};
constexpr double KNOB_RADIUS = 18;
constexpr Rgb KNOB = grey(32);
constexpr Rgb KNOB_RIM = grey(128);
constexpr double KNOB_RIM_WIDTH = 1.5;
constexpr Rgb BUG_RED = {252, 60, 60};
constexpr Point KNOB_ARROW[] = {{59.5, 254}, {71, 276}, {48, 276}};  // over pixels 48 to 70, 254 to 275

// Dial face: a disc over pixels 24 to 276 both ways.
constexpr double FACE_RADIUS = 126.5;
constexpr double FACE_RIM_WIDTH = 1.5;
constexpr Rgb FACE = grey(32);
constexpr Rgb FACE_RIM = grey(190);

constexpr double KNOTS_PER_MARK = 5;
constexpr double TICK_OUTER = FACE_RADIUS - FACE_RIM_WIDTH;
constexpr double LONG_TICK_INNER = 106, LONG_TICK_WIDTH = 3.5;
constexpr double SHORT_TICK_INNER = 115, SHORT_TICK_WIDTH = 2;
// Over this stretch the 5-knot marks are as long as the 10-knot ones.
constexpr double LONG_FIVES_FROM = 150, LONG_FIVES_TO = 200;

// The face marks every 5 knots from the first row after the rest point to the last row.
const std::span<const ScaleRow> MARKED_ROWS = std::span(airspeed::airspeed_scale).subspan(1);

struct Numeral {
    double value;  // the calibration row it stands by
    const char* text;
};
constexpr Numeral NUMERALS[] = {
    {50, "50"},   {70, "70"},   {90, "90"},   {100, "100"}, {110, "110"}, {120, "120"}, {130, "130"},
    {140, "140"}, {160, "160"}, {180, "180"}, {200, "200"}, {220, "220"}, {240, "240"}, {260, "260"},
};
constexpr TextStyle NUMERAL_STYLE = {Weight::bold, 17, WHITE};
constexpr double NUMERAL_GAP = 6;  // between the numerals and the inner ends of the long marks
// Lettering the red line crosses keeps this much of the face around it.
constexpr double LETTER_CLEARANCE = 1.5;

struct Legend {
    const char* text;
    double below_centre;  // px; negative above
};
constexpr TextStyle LEGEND_STYLE = {Weight::bold, 14, WHITE};
constexpr Legend LEGENDS[] = {{"AIRSPEED", -44}, {"KNOTS", 44}};

// The red line at the never-exceed speed: narrow at the centre, wide at the rim.
constexpr double RED_LINE_KNOTS = 197;
constexpr Rgb RED_LINE = {255, 0, 0};
constexpr double RED_LINE_CENTRE_WIDTH = 1.5;
constexpr double RED_LINE_RIM_WIDTH = 8;

// Needle, pointing along +x from the pivot. Heights are measured from the pivot row's middle.
constexpr int NEEDLE_WIDTH = 130, NEEDLE_HEIGHT = 19;
constexpr double HUB_RADIUS = 9.5;
constexpr double HUB_MIDDLE_RADIUS = 4.5;
constexpr Rgb HUB = grey(65);
constexpr Rgb HUB_MIDDLE = grey(32);
constexpr double SHAFT_HALF_HEIGHT = 4.5;  // rows 5 to 13
constexpr double SHAFT_END_X = 110;        // the taper starts here
constexpr double TIP_HALF_HEIGHT = 0.25;   // narrow enough that the last column holds row 9 alone
constexpr double SHAFT_EDGE = 1;           // the grey border along the white
constexpr Rgb SHAFT = WHITE;
constexpr Rgb SHAFT_EDGE_LIT = grey(211);     // upper edge
constexpr Rgb SHAFT_EDGE_SHADED = grey(178);  // lower edge

// Speed bug, pointing along -x at its pivot; distances are from the pivot's middle.
constexpr int BUG_WIDTH = 133, BUG_HEIGHT = 25;
constexpr double BUG_TIP = 102;
constexpr double BUG_BASE = 123.5;  // the base is column 123
constexpr double BUG_HALF_BASE = 12;
constexpr double BUG_EDGE = 1.5;
constexpr Rgb BUG_EDGE_COLOUR = {140, 45, 35};

double angle_of(double knots) {
    return scale_angle(airspeed::NEEDLE_POSITION, airspeed::airspeed_scale, knots);
}

void fill_polygon(cairo_t* cr, std::span<const Point> corners, Rgb colour) {
    cairo_new_path(cr);
    for (const Point& corner : corners) cairo_line_to(cr, corner.x, corner.y);
    cairo_close_path(cr);
    set_colour(cr, colour);
    cairo_fill(cr);
}

void draw_front(cairo_t* cr) {
    const Octagon inside = BEZEL.inset(BEZEL_RIM_WIDTH);
    cairo_save(cr);
    octagon_path(cr, inside);
    cairo_clip(cr);
    set_colour(cr, FRONT);
    cairo_paint(cr);
    cairo_rectangle(cr, 0, PLAIN_TOP_END, DIAL_SIZE, PLAIN_BOTTOM_START - PLAIN_TOP_END);
    set_checkerboard(cr, FRONT_DARK, FRONT);
    cairo_fill(cr);
    cairo_restore(cr);
    draw_octagon_rim(cr, BEZEL, BEZEL_RIM_WIDTH, RIM_LIT, RIM_SHADED);
}

void draw_knob(cairo_t* cr) {
    fill_disc(cr, KNOB_CENTRE, KNOB_RADIUS, KNOB);
    stroke_circle(cr, KNOB_CENTRE, KNOB_RADIUS - KNOB_RIM_WIDTH / 2, KNOB_RIM_WIDTH, KNOB_RIM);
    fill_polygon(cr, KNOB_ARROW, BUG_RED);
}

IndexedImage draw_background() {
    Canvas canvas(DIAL_SIZE, DIAL_SIZE);
    cairo_t* cr = canvas.cr();
    draw_front(cr);
    for (const Screw& screw : SCREWS)
        draw_cross_screw(cr, screw.centre, SCREW_RADIUS, screw.angle, SCREW_LOOK);
    draw_knob(cr);
    return canvas.quantised(panel_palette());
}

void draw_red_line(cairo_t* cr) {
    const double angle = angle_of(RED_LINE_KNOTS);
    const double across = angle + std::numbers::pi / 2;
    const Point rim = polar(CENTRE, angle, TICK_OUTER);
    const Point corners[] = {
        polar(CENTRE, across, RED_LINE_CENTRE_WIDTH / 2),
        polar(rim, across, RED_LINE_RIM_WIDTH / 2),
        polar(rim, across, -RED_LINE_RIM_WIDTH / 2),
        polar(CENTRE, across, -RED_LINE_CENTRE_WIDTH / 2),
    };
    fill_polygon(cr, corners, RED_LINE);
}

void draw_marks(cairo_t* cr) {
    const double first = MARKED_ROWS.front().value, last = MARKED_ROWS.back().value;
    for (double knots = first; knots <= last; knots += KNOTS_PER_MARK) {
        const bool tens = std::fmod(knots, 2 * KNOTS_PER_MARK) == 0;
        const bool long_five = knots >= LONG_FIVES_FROM && knots <= LONG_FIVES_TO;
        radial_mark(cr, CENTRE, angle_of(knots), tens || long_five ? LONG_TICK_INNER : SHORT_TICK_INNER,
                    TICK_OUTER, tens ? LONG_TICK_WIDTH : SHORT_TICK_WIDTH, WHITE);
    }
}

void draw_lettering(cairo_t* cr) {
    for (const Numeral& numeral : NUMERALS) {
        const double angle = row_angle(airspeed::NEEDLE_POSITION, row_for(MARKED_ROWS, numeral.value));
        const Point at = numeral_centre(cr, NUMERAL_STYLE, numeral.text, CENTRE, angle, CENTRE,
                                        LONG_TICK_INNER - NUMERAL_GAP);
        draw_text_centred_clear(cr, NUMERAL_STYLE, numeral.text, at, LETTER_CLEARANCE, FACE);
    }
    for (const Legend& legend : LEGENDS)
        draw_text_centred_clear(cr, LEGEND_STYLE, legend.text, {CENTRE.x, CENTRE.y + legend.below_centre},
                                LETTER_CLEARANCE, FACE);
}

IndexedImage draw_face() {
    Canvas canvas(DIAL_SIZE, DIAL_SIZE);
    cairo_t* cr = canvas.cr();
    fill_disc(cr, CENTRE, FACE_RADIUS, FACE);
    draw_red_line(cr);
    stroke_circle(cr, CENTRE, FACE_RADIUS - FACE_RIM_WIDTH / 2, FACE_RIM_WIDTH, FACE_RIM);
    draw_marks(cr);
    draw_lettering(cr);
    return canvas.quantised(panel_palette());
}

// The shaft's outline `inset` px inside the drawn edge, from under the hub to the tip.
void shaft_path(cairo_t* cr, Point pivot, double inset) {
    const double slope = (SHAFT_HALF_HEIGHT - TIP_HALF_HEIGHT) / (NEEDLE_WIDTH - SHAFT_END_X);
    const double half = SHAFT_HALF_HEIGHT - inset;
    // Where the two sides of the taper meet, or the end of the bitmap if that comes first.
    const double end_x = std::min(double{NEEDLE_WIDTH}, SHAFT_END_X + half / slope);
    const double end_half = half - slope * (end_x - SHAFT_END_X);
    cairo_new_path(cr);
    cairo_move_to(cr, pivot.x, pivot.y - half);
    cairo_line_to(cr, SHAFT_END_X, pivot.y - half);
    cairo_line_to(cr, end_x, pivot.y - end_half);
    cairo_line_to(cr, end_x, pivot.y + end_half);
    cairo_line_to(cr, SHAFT_END_X, pivot.y + half);
    cairo_line_to(cr, pivot.x, pivot.y + half);
    cairo_close_path(cr);
}

IndexedImage draw_needle() {
    Canvas canvas(NEEDLE_WIDTH, NEEDLE_HEIGHT);
    cairo_t* cr = canvas.cr();
    const Point pivot = pixel_centre(airspeed::NEEDLE_PIVOT);
    // The edges: lit along the top, shaded along the bottom, meeting on the pivot row's middle.
    cairo_pattern_t* edges = cairo_pattern_create_linear(0, 0, 0, NEEDLE_HEIGHT);
    add_colour_stop(edges, 0.5, SHAFT_EDGE_LIT);
    add_colour_stop(edges, 0.5, SHAFT_EDGE_SHADED);
    shaft_path(cr, pivot, 0);
    cairo_set_source(cr, edges);
    cairo_fill(cr);
    cairo_pattern_destroy(edges);
    shaft_path(cr, pivot, SHAFT_EDGE);
    set_colour(cr, SHAFT);
    cairo_fill(cr);
    fill_disc(cr, pivot, HUB_RADIUS, HUB);
    fill_disc(cr, pivot, HUB_MIDDLE_RADIUS, HUB_MIDDLE);
    return canvas.quantised(panel_palette());
}

IndexedImage draw_bug() {
    Canvas canvas(BUG_WIDTH, BUG_HEIGHT);
    cairo_t* cr = canvas.cr();
    const Point pivot = pixel_centre(airspeed::BUG_PIVOT);
    const Point corners[] = {
        {pivot.x + BUG_TIP, pivot.y},
        {pivot.x + BUG_BASE, pivot.y - BUG_HALF_BASE},
        {pivot.x + BUG_BASE, pivot.y + BUG_HALF_BASE},
    };
    fill_polygon(cr, corners, BUG_RED);
    // The darker edge, inside the outline only.
    cairo_save(cr);
    cairo_new_path(cr);
    for (const Point& corner : corners) cairo_line_to(cr, corner.x, corner.y);
    cairo_close_path(cr);
    cairo_clip_preserve(cr);
    cairo_set_line_width(cr, 2 * BUG_EDGE);
    set_colour(cr, BUG_EDGE_COLOUR);
    cairo_stroke(cr);
    cairo_restore(cr);
    return canvas.quantised(panel_palette());
}

std::vector<Picture> draw() {
    return {
        {airspeed::BMP_BACKGROUND, draw_background()},
        {airspeed::BMP_NEEDLE, draw_needle()},
        {airspeed::BMP_BUG, draw_bug()},
        {airspeed::BMP_FACE, draw_face()},
    };
}

constexpr std::int32_t DIAL_LAYERS[] = {airspeed::BMP_BACKGROUND, airspeed::BMP_FACE};
constexpr auto BUG_ROWS = airspeed::bug_scale();
constexpr NeedleView NEEDLES[] = {
    {airspeed::BMP_NEEDLE, airspeed::NEEDLE_POSITION, airspeed::NEEDLE_PIVOT, airspeed::airspeed_scale},
    {airspeed::BMP_BUG, airspeed::NEEDLE_POSITION, airspeed::BUG_PIVOT, BUG_ROWS},
};

}  // namespace

extern const ModuleArtwork airspeed_artwork = {
    .name = "airspeed",
    .draw = draw,
    .dial_layers = DIAL_LAYERS,
    .needles = NEEDLES,
};

}  // namespace artwork
