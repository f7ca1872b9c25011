// The outside air temperature gauge: bezel background, dial face and needle.
#include <numbers>

#include "artwork/canvas.h"
#include "artwork/dial_types.h"
#include "artwork/module_artwork.h"
#include "artwork/scale.h"
#include "artwork/text.h"
#include "gauges/airtemp/dial.h"

namespace artwork {
namespace {

constexpr int DIAL_SIZE = 255;  // background and face are square

// Bezel background. Its centre is the middle of pixel (127,127), so the ring touches all four edges.
constexpr Point BEZEL_CENTRE = {127.5, 127.5};
constexpr double BEZEL_OUTER_RADIUS = 127.5;
constexpr double BEZEL_RING_INNER_RADIUS = 113.5;
constexpr double BEZEL_DISC_RADIUS = 111.5;
constexpr double BEVEL_WIDTH = 1.5;
constexpr Rgb BEZEL_RING = grey(73);
constexpr Rgb BEZEL_DISC = grey(32);
// Bevels are lit from the top left: the outer rim bright there, the inner rim bright at the bottom right.
constexpr Rgb BEVEL_LIT = grey(170);
constexpr Rgb BEVEL_SHADED = grey(105);

constexpr Point SCREW_CENTRES[] = {{21.5, 21.5}, {233.5, 233.5}};  // top-left and bottom-right corners
constexpr double SCREW_RADIUS = 14;
constexpr Rgb SCREW_HEAD = grey(16);
constexpr Rgb SCREW_LIT = grey(82);
constexpr Rgb SCREW_RIM = grey(48);
constexpr Rgb SCREW_SLOT = grey(8);
constexpr Rgb SCREW_SLOT_EDGE = grey(120);
constexpr Rgb SCREW_HIGHLIGHT = grey(235);
constexpr double SCREW_SLOT_ANGLE = -0.25 * std::numbers::pi;  // lower left to upper right

// Dial face: a disc over pixels 15 to 238 both ways.
constexpr Point FACE_CENTRE = {127.0, 127.0};
constexpr double FACE_RADIUS = 112;
constexpr double FACE_RIM_WIDTH = 1.5;
constexpr Rgb FACE = grey(32);
constexpr Rgb FACE_RIM = grey(190);
constexpr double SHADED_SEGMENT_TOP = 191;  // below this line, under the two "60"s, the disc is near-black
constexpr Rgb SHADED_SEGMENT = grey(8);

constexpr double LONG_TICK_INNER = 87, LONG_TICK_OUTER = 106, LONG_TICK_WIDTH = 3;
constexpr double SHORT_TICK_INNER = 88, SHORT_TICK_OUTER = 97, SHORT_TICK_WIDTH = 2;

struct Numeral {
    double value;  // the calibration row it stands by
    const char* text;
};
// Degrees Celsius; the sign is on the dial, not on the numerals.
constexpr Numeral NUMERALS[] = {
    {-60.0, "60"}, {-40.0, "40"}, {-20.0, "20"}, {0.0, "0"}, {20.0, "20"}, {40.0, "40"}, {60.0, "60"},
};
constexpr double NUMERAL_RADIUS = 70;
constexpr TextStyle NUMERAL_STYLE = {Weight::bold, 19, WHITE};  // bold, as on the airspeed dial

struct Legend {
    const char* text;
    Point offset;  // from the needle position
    TextStyle style;
};
constexpr Legend LEGENDS[] = {
    {"OAT", {0, -36}, {Weight::bold, 20, WHITE}},
    {"\u2212", {-38, 0}, {Weight::regular, 24, WHITE}},  // minus sign: the cold side
    {"+", {38, 0}, {Weight::regular, 24, WHITE}},
};
constexpr double CENTRE_DOT_RADIUS = 2;

// Needle, pointing along +x from the pivot. Heights are measured from the pivot row's middle.
constexpr int NEEDLE_WIDTH = 105, NEEDLE_HEIGHT = 23;
constexpr double HUB_RADIUS = 11.5;
constexpr double HUB_MIDDLE_RADIUS = 4.5;
constexpr Rgb HUB = grey(65);
constexpr Rgb HUB_MIDDLE = grey(16);
constexpr double SHAFT_HALF_HEIGHT = 5.5;  // 11 rows
constexpr double SHAFT_END_X = 88;         // the taper starts here
constexpr double TIP_HALF_HEIGHT = 1.5;    // 3 rows at the very end
constexpr Rgb SHAFT = WHITE;

const Point NEEDLE_POSITION = pixel_centre(airtemp::NEEDLE_POSITION);

double row_angle(const ScaleRow& row) {
    return artwork::row_angle(airtemp::NEEDLE_POSITION, row);
}

void draw_bevel(cairo_t* cr, double radius, Rgb top_left, Rgb bottom_right) {
    cairo_pattern_t* light = cairo_pattern_create_linear(0, 0, DIAL_SIZE, DIAL_SIZE);
    add_colour_stop(light, 0, top_left);
    add_colour_stop(light, 1, bottom_right);
    cairo_new_path(cr);
    cairo_arc(cr, BEZEL_CENTRE.x, BEZEL_CENTRE.y, radius, 0, 2 * std::numbers::pi);
    cairo_set_line_width(cr, BEVEL_WIDTH);
    cairo_set_source(cr, light);
    cairo_stroke(cr);
    cairo_pattern_destroy(light);
}

// A rim highlight: an arc of the screw head between two angles.
void draw_glint(cairo_t* cr, Point centre, double from, double to, double width, Rgb colour) {
    cairo_new_path(cr);
    cairo_arc(cr, centre.x, centre.y, SCREW_RADIUS - 3, from, to);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    set_colour(cr, colour);
    cairo_stroke(cr);
}

void draw_screw(cairo_t* cr, Point centre) {
    // A domed head, lit from the top left.
    cairo_pattern_t* dome =
        cairo_pattern_create_radial(centre.x - 5, centre.y - 5, 0, centre.x, centre.y, SCREW_RADIUS);
    add_colour_stop(dome, 0, SCREW_LIT);
    add_colour_stop(dome, 1, SCREW_HEAD);
    cairo_new_path(cr);
    cairo_arc(cr, centre.x, centre.y, SCREW_RADIUS, 0, 2 * std::numbers::pi);
    cairo_set_source(cr, dome);
    cairo_fill(cr);
    cairo_pattern_destroy(dome);
    stroke_circle(cr, centre, SCREW_RADIUS - 0.5, 1, SCREW_RIM);
    // The slot, with light catching its far edge.
    const Point edge = polar(centre, SCREW_SLOT_ANGLE + std::numbers::pi / 2, 2);
    radial_mark(cr, edge, SCREW_SLOT_ANGLE, -10, 10, 1, SCREW_SLOT_EDGE);
    radial_mark(cr, centre, SCREW_SLOT_ANGLE, -11, 11, 3, SCREW_SLOT);
    draw_glint(cr, centre, 1.15 * std::numbers::pi, 1.4 * std::numbers::pi, 2, SCREW_HIGHLIGHT);
    draw_glint(cr, centre, 0.2 * std::numbers::pi, 0.3 * std::numbers::pi, 1, SCREW_SLOT_EDGE);
}

IndexedImage draw_background() {
    Canvas canvas(DIAL_SIZE, DIAL_SIZE);
    cairo_t* cr = canvas.cr();
    fill_disc(cr, BEZEL_CENTRE, BEZEL_OUTER_RADIUS, BEZEL_RING);
    draw_bevel(cr, BEZEL_OUTER_RADIUS - BEVEL_WIDTH / 2, BEVEL_LIT, BEVEL_SHADED);
    draw_bevel(cr, BEZEL_RING_INNER_RADIUS - BEVEL_WIDTH / 2, BEVEL_SHADED, BEVEL_LIT);
    fill_disc(cr, BEZEL_CENTRE, BEZEL_DISC_RADIUS, BEZEL_DISC);
    for (Point screw : SCREW_CENTRES) draw_screw(cr, screw);
    return canvas.quantised(panel_palette());
}

void draw_scale(cairo_t* cr) {
    const auto& rows = airtemp::temperature_scale;
    for (const ScaleRow& row : rows)
        radial_mark(cr, NEEDLE_POSITION, row_angle(row), LONG_TICK_INNER, LONG_TICK_OUTER, LONG_TICK_WIDTH,
                    WHITE);
    // The 5-degree marks halfway between successive rows.
    for (std::size_t i = 0; i + 1 < std::size(rows); ++i) {
        const double angle = clockwise_midway(row_angle(rows[i]), row_angle(rows[i + 1]));
        radial_mark(cr, NEEDLE_POSITION, angle, SHORT_TICK_INNER, SHORT_TICK_OUTER, SHORT_TICK_WIDTH, WHITE);
    }
    for (const Numeral& numeral : NUMERALS) {
        const Point at = polar(NEEDLE_POSITION, row_angle(row_for(airtemp::temperature_scale, numeral.value)),
                               NUMERAL_RADIUS);
        draw_text_centred(cr, NUMERAL_STYLE, numeral.text, at);
    }
}

IndexedImage draw_face() {
    Canvas canvas(DIAL_SIZE, DIAL_SIZE);
    cairo_t* cr = canvas.cr();
    fill_disc(cr, FACE_CENTRE, FACE_RADIUS, FACE);

    cairo_save(cr);
    cairo_arc(cr, FACE_CENTRE.x, FACE_CENTRE.y, FACE_RADIUS, 0, 2 * std::numbers::pi);
    cairo_clip(cr);
    cairo_rectangle(cr, 0, SHADED_SEGMENT_TOP, DIAL_SIZE, DIAL_SIZE - SHADED_SEGMENT_TOP);
    set_colour(cr, SHADED_SEGMENT);
    cairo_fill(cr);
    cairo_restore(cr);

    stroke_circle(cr, FACE_CENTRE, FACE_RADIUS - FACE_RIM_WIDTH / 2, FACE_RIM_WIDTH, FACE_RIM);
    draw_scale(cr);
    for (const Legend& legend : LEGENDS)
        draw_text_centred(cr, legend.style, legend.text,
                          {NEEDLE_POSITION.x + legend.offset.x, NEEDLE_POSITION.y + legend.offset.y});
    fill_disc(cr, NEEDLE_POSITION, CENTRE_DOT_RADIUS, WHITE);
    return canvas.quantised(panel_palette());
}

IndexedImage draw_needle() {
    Canvas canvas(NEEDLE_WIDTH, NEEDLE_HEIGHT);
    cairo_t* cr = canvas.cr();
    const Point pivot = pixel_centre(airtemp::NEEDLE_PIVOT);
    // The shaft starts under the hub, so no gap shows where the two meet.
    cairo_new_path(cr);
    cairo_move_to(cr, pivot.x, pivot.y - SHAFT_HALF_HEIGHT);
    cairo_line_to(cr, SHAFT_END_X, pivot.y - SHAFT_HALF_HEIGHT);
    cairo_line_to(cr, NEEDLE_WIDTH, pivot.y - TIP_HALF_HEIGHT);
    cairo_line_to(cr, NEEDLE_WIDTH, pivot.y + TIP_HALF_HEIGHT);
    cairo_line_to(cr, SHAFT_END_X, pivot.y + SHAFT_HALF_HEIGHT);
    cairo_line_to(cr, pivot.x, pivot.y + SHAFT_HALF_HEIGHT);
    cairo_close_path(cr);
    set_colour(cr, SHAFT);
    cairo_fill(cr);
    fill_disc(cr, pivot, HUB_RADIUS, HUB);
    fill_disc(cr, pivot, HUB_MIDDLE_RADIUS, HUB_MIDDLE);
    return canvas.quantised(panel_palette());
}

std::vector<Picture> draw() {
    return {
        {airtemp::BMP_BACKGROUND, draw_background()},
        {airtemp::BMP_NEEDLE, draw_needle()},
        {airtemp::BMP_FACE, draw_face()},
    };
}

constexpr std::int32_t DIAL_LAYERS[] = {airtemp::BMP_BACKGROUND, airtemp::BMP_FACE};
constexpr NeedleView NEEDLES[] = {
    {airtemp::BMP_NEEDLE, airtemp::NEEDLE_POSITION, airtemp::NEEDLE_PIVOT, airtemp::temperature_scale},
};

}  // namespace

extern const ModuleArtwork airtemp_artwork = {
    .name = "airtemp",
    .draw = draw,
    .dial_layers = DIAL_LAYERS,
    .needles = NEEDLES,
};

}  // namespace artwork
