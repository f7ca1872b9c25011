// The vertical speed indicator: the complete instrument as background, the dial face and the needle.
#include <cmath>
#include <numbers>

#include "artwork/bezel.h"
#include "artwork/canvas.h"
#include "artwork/dial_types.h"
#include "artwork/module_artwork.h"
#include "artwork/scale.h"
#include "artwork/text.h"
#include "gauges/vertspeed/dial.h"

namespace artwork {
namespace {

constexpr int DIAL_SIZE = 147;  // background and face are square
// The needle turns about its position; the face is centred half a pixel left of it and two and a half above,
// so marks stand on the needle's rays but end on the face's rim.
const Point NEEDLE_POSITION = pixel_centre(vertspeed::NEEDLE_POSITION);

// Background: an octagonal front over pixels 4 to 144 across and 2 to 143 down.
constexpr Octagon BEZEL = {4, 2, 145, 144, 9};
constexpr double BEZEL_RIM_WIDTH = 2.5;
constexpr Rgb RIM_LIT = grey(215);
constexpr Rgb RIM_SHADED = grey(165);
constexpr Rgb FRONT = grey(8);
// The dial sits on a disc dithered from these two, a little wider than the face.
constexpr Rgb DIAL_BED_EVEN = grey(24), DIAL_BED_ODD = grey(32);
constexpr double DIAL_BED_RADIUS = 64.5;

constexpr double SCREW_INSET = 15;  // from the octagon's corners, both ways
constexpr double SCREW_RADIUS = 11;
constexpr double SCREW_ANGLES[] = {0.3, 0.65, 0.1, 0.45};  // of the crosses
constexpr ScrewLook SCREW_LOOK = {.lit = grey(225), .shaded = grey(130), .rim = grey(90), .recess = grey(40)};

// Dial face: a disc over pixels 11 to 134 across and 9 to 132 down.
constexpr Point FACE_CENTRE = {73, 71};
constexpr double FACE_RADIUS = 62;
constexpr Rgb FACE = grey(16);

// Marks run from a distance from the needle position, where its tip reaches them, out to the rim.
constexpr double MARK_OUTER = FACE_RADIUS - 1.5;  // about the face centre
struct MarkStyle {
    double inner;  // from the needle position
    double width;
};
constexpr MarkStyle ZERO_MARK = {52, 3.5};
constexpr MarkStyle FINE_MARK = {51, 1};
constexpr MarkStyle HALF_MARK = {49, 1.5};
constexpr MarkStyle WHOLE_MARK = {46, 2};

struct Mark {
    double climb;  // feet per minute; the same mark stands at the same rate of descent
    MarkStyle style;
};
constexpr Mark MARKS[] = {
    {100, FINE_MARK},   {200, FINE_MARK},   {300, FINE_MARK},   {400, FINE_MARK},   {500, HALF_MARK},
    {600, FINE_MARK},   {700, FINE_MARK},   {800, FINE_MARK},   {900, FINE_MARK},   {1000, WHOLE_MARK},
    {1500, HALF_MARK},  {2000, WHOLE_MARK}, {2500, HALF_MARK},  {3000, WHOLE_MARK}, {3500, HALF_MARK},
    {4000, WHOLE_MARK}, {5000, WHOLE_MARK}, {6000, WHOLE_MARK},
};

struct Numeral {
    double climb;  // the row it stands by, up and down
    const char* text;
};
constexpr Numeral NUMERALS[] = {{500, ".5"}, {1000, "1"}, {2000, "2"}, {4000, "4"}};
constexpr const char* TOP_OF_SCALE = "6";  // once, between the two ends of the scale
constexpr TextStyle NUMERAL_STYLE = {Weight::bold, 13, WHITE};
constexpr double NUMERAL_GAP = 2.5;  // between the numerals and the inner ends of the whole-thousand marks

struct Legend {
    const char* text;
    double below_centre;  // px from the needle position; negative above
    TextStyle style;
};
constexpr Legend LEGENDS[] = {
    {"IVSI", -20, {Weight::bold, 11, WHITE}},
    {"FT/MIN", 17, {Weight::regular, 10, WHITE, true}},
    {"x1000", 28, {Weight::regular, 10, WHITE, true}},
};

// Needle, pointing along +x from the pivot. Heights are measured from the pivot row's middle.
constexpr int NEEDLE_WIDTH = 60, NEEDLE_HEIGHT = 13;
constexpr double HUB_RADIUS = 5.5;
constexpr Rgb HUB_LIT = grey(200);
constexpr Rgb HUB_SHADED = grey(72);
constexpr double SHAFT_HALF_HEIGHT = 2.5;  // rows 4 to 8
constexpr double SHAFT_END_X = 54;         // the taper starts here
constexpr double TIP_HALF_HEIGHT = 0;      // a point, so the last column holds row 6 alone
constexpr Rgb SHAFT = WHITE;

double angle_of(double feet_per_minute) {
    return scale_angle(vertspeed::NEEDLE_POSITION, vertspeed::vertical_speed_scale, feet_per_minute);
}

void draw_mark(cairo_t* cr, double angle, const MarkStyle& style) {
    const double outer = distance_to_circle(NEEDLE_POSITION, angle, FACE_CENTRE, MARK_OUTER);
    radial_mark(cr, NEEDLE_POSITION, angle, style.inner, outer, style.width, WHITE);
}

void draw_numeral(cairo_t* cr, const char* text, double angle) {
    const Point at = numeral_centre(cr, NUMERAL_STYLE, text, NEEDLE_POSITION, angle, NEEDLE_POSITION,
                                    WHOLE_MARK.inner - NUMERAL_GAP);
    draw_text_centred(cr, NUMERAL_STYLE, text, at);
}

// The face with its marks and lettering: the face bitmap, and the middle of the background.
void draw_dial(cairo_t* cr) {
    fill_disc(cr, FACE_CENTRE, FACE_RADIUS, FACE);
    draw_mark(cr, angle_of(0), ZERO_MARK);
    for (const Mark& mark : MARKS)
        for (double sign : {1.0, -1.0}) draw_mark(cr, angle_of(sign * mark.climb), mark.style);
    for (const Numeral& numeral : NUMERALS)
        for (double sign : {1.0, -1.0}) draw_numeral(cr, numeral.text, angle_of(sign * numeral.climb));
    const auto& rows = vertspeed::vertical_speed_scale;
    draw_numeral(cr, TOP_OF_SCALE,
                 clockwise_midway(row_angle(vertspeed::NEEDLE_POSITION, rows[std::size(rows) - 1]),
                                  row_angle(vertspeed::NEEDLE_POSITION, rows[0])));
    for (const Legend& legend : LEGENDS)
        draw_text_centred(cr, legend.style, legend.text,
                          {NEEDLE_POSITION.x, NEEDLE_POSITION.y + legend.below_centre});
}

IndexedImage draw_background() {
    Canvas canvas(DIAL_SIZE, DIAL_SIZE);
    cairo_t* cr = canvas.cr();
    octagon_path(cr, BEZEL);
    set_colour(cr, FRONT);
    cairo_fill(cr);
    draw_octagon_rim(cr, BEZEL, BEZEL_RIM_WIDTH, RIM_LIT, RIM_SHADED);
    const Point corners[] = {
        {BEZEL.left + SCREW_INSET, BEZEL.top + SCREW_INSET},
        {BEZEL.right - SCREW_INSET, BEZEL.top + SCREW_INSET},
        {BEZEL.left + SCREW_INSET, BEZEL.bottom - SCREW_INSET},
        {BEZEL.right - SCREW_INSET, BEZEL.bottom - SCREW_INSET},
    };
    for (std::size_t n = 0; n < std::size(corners); ++n)
        draw_cross_screw(cr, corners[n], SCREW_RADIUS, SCREW_ANGLES[n], SCREW_LOOK);

    cairo_new_path(cr);
    cairo_arc(cr, FACE_CENTRE.x, FACE_CENTRE.y, DIAL_BED_RADIUS, 0, 2 * std::numbers::pi);
    set_checkerboard(cr, DIAL_BED_EVEN, DIAL_BED_ODD);
    cairo_fill(cr);
    draw_dial(cr);
    return canvas.quantised(panel_palette_without_weather());
}

IndexedImage draw_face() {
    Canvas canvas(DIAL_SIZE, DIAL_SIZE);
    draw_dial(canvas.cr());
    return canvas.quantised(panel_palette());
}

IndexedImage draw_needle() {
    Canvas canvas(NEEDLE_WIDTH, NEEDLE_HEIGHT);
    cairo_t* cr = canvas.cr();
    const Point pivot = pixel_centre(vertspeed::NEEDLE_PIVOT);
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
    // A domed hub, lit from the top left.
    cairo_pattern_t* dome =
        cairo_pattern_create_radial(pivot.x - 2, pivot.y - 2, 0, pivot.x, pivot.y, HUB_RADIUS);
    add_colour_stop(dome, 0, HUB_LIT);
    add_colour_stop(dome, 1, HUB_SHADED);
    cairo_new_path(cr);
    cairo_arc(cr, pivot.x, pivot.y, HUB_RADIUS, 0, 2 * std::numbers::pi);
    cairo_set_source(cr, dome);
    cairo_fill(cr);
    cairo_pattern_destroy(dome);
    return canvas.quantised(falling_grey_palette());
}

std::vector<Picture> draw() {
    return {
        {vertspeed::BMP_BACKGROUND, draw_background()},
        {vertspeed::BMP_FACE, draw_face()},
        {vertspeed::BMP_NEEDLE, draw_needle()},
    };
}

constexpr std::int32_t DIAL_LAYERS[] = {vertspeed::BMP_BACKGROUND, vertspeed::BMP_FACE};
constexpr NeedleView NEEDLES[] = {
    {vertspeed::BMP_NEEDLE, vertspeed::NEEDLE_POSITION, vertspeed::NEEDLE_PIVOT,
     vertspeed::vertical_speed_scale},
};

}  // namespace

extern const ModuleArtwork vertspeed_artwork = {
    .name = "vertspeed",
    .draw = draw,
    .dial_layers = DIAL_LAYERS,
    .needles = NEEDLES,
};

}  // namespace artwork
