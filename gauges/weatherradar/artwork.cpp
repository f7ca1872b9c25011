// The weather radar: the face of the unit, the weather seen through its screen, the screen drawn blank, and
// the OFF button pushed in.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "artwork/canvas.h"
#include "artwork/module_artwork.h"
#include "artwork/quantise.h"
#include "artwork/text.h"
#include "gauges/weatherradar/face.h"

namespace artwork {
namespace {

using namespace weatherradar;

// A box of whole pixels, first and last included.
struct PixelBox {
    int left, top, right, bottom;
    PixelBox inset(int by) const { return {left + by, top + by, right - by, bottom - by}; }
};

// The face: a dark grey front with a thin light border, rounded at the corners; what shows beyond the
// rounded corners is the darker panel behind the unit.
constexpr Rgb PANEL_BEHIND = grey(24);
constexpr Rgb FACE = grey(56);
constexpr Rgb BORDER = grey(235);
constexpr double FACE_CORNER_RADIUS = 9;

// The screen: a black frame round the glass, lit along its right and lower edges.
constexpr PixelBox SCREEN_FRAME = {71, 13, 425, 282};
constexpr double FRAME_CORNER_RADIUS = 8;
constexpr Rgb FRAME = grey(16);
constexpr Rgb FRAME_HIGHLIGHT = grey(206);
constexpr PixelBox GLASS = {80, 22, 419, 276};
constexpr double GLASS_CORNER_RADIUS = 9;
// The glass, from its middle out: dark olive, then three ever darker bands toward its edge.
constexpr Rgb GLASS_SHADES[] = {{68, 88, 36}, {51, 66, 27}, {34, 44, 18}, {17, 22, 9}};
constexpr int GLASS_BAND_WIDTH = 3;

// Below the screen, centred: blue, yellow and red, each darker toward its lower edge.
constexpr PixelBox COLOUR_STRIP = {217, 291, 282, 296};
constexpr Rgb STRIP_COLOURS[] = {{0, 0, 255}, {255, 255, 0}, {255, 0, 0}};
constexpr double STRIP_DARKEST = 0.5;  // of the colour, at the strip's lower edge

// Push buttons: two columns of five, the same heights on both sides.
constexpr int BUTTON_LEFTS[] = {10, 453};
constexpr int BUTTON_TOPS[] = {46, 88, 130, 172, 213};
constexpr int BUTTON_WIDTH = 36, BUTTON_HEIGHT = 25;
constexpr int BUTTON_SHADOW = 3;  // the shadow falls this far below and right
constexpr const char* BUTTON_LABELS[2][5] = {
    {"OFF", "SBY", "TST", "WX", "MAP"},
    {"200", "100", "50", "25", "10"},
};
constexpr Rgb BUTTON_FACE = grey(40);
constexpr Rgb BUTTON_OUTLINE = grey(140);
constexpr Rgb BUTTON_SHADOW_COLOUR = grey(16);
constexpr TextStyle BUTTON_LABEL = {Weight::bold, 10, WHITE};

// Small grey knobs at the top of each column, with their labels.
constexpr Point HOLD_KNOB = {20.5, 24.5};
constexpr Point HOLD_LABEL = {43, 25};
constexpr Point INT_KNOB = {475.5, 24.5};
constexpr Point INT_LABEL = {450, 25};
constexpr double SMALL_KNOB_RADIUS = 7;
constexpr TextStyle KNOB_LABEL = {Weight::bold, 9, WHITE};

// Black rotary knobs at the foot of each column.
constexpr Point GAIN_KNOB = {27.5, 277.5};
constexpr double GAIN_KNOB_RADIUS = 10;
constexpr double GAIN_POINTER_ANGLE = -0.75 * std::numbers::pi;  // toward MIN, upper left
constexpr Rgb ORANGE = {255, 128, 0};
constexpr Point STAB_KNOB = {470.5, 279.5};
constexpr double STAB_KNOB_RADIUS = 13;
constexpr Rgb ROTARY_KNOB = grey(16);
constexpr Rgb ROTARY_RIM = grey(90);

struct Label {
    const char* text;
    Point centre;
    TextStyle style;
};
// The smallest lettering: bold, fitted to the pixel grid, and no smaller than 8 px a line, below which the
// strokes of the letters run together.
constexpr TextStyle SMALL_LABEL = {Weight::bold, 8, WHITE, true};
constexpr Label FOOT_LABELS[] = {
    {"GAIN", {27.5, 246}, KNOB_LABEL},
    {"MIN", {12, 258}, SMALL_LABEL},
    {"STAB", {470.5, 279.5}, {Weight::bold, 7, WHITE, true}},
    {"0", {470.5, 259}, SMALL_LABEL},
    {"-10", {450, 263}, SMALL_LABEL},
    {"+10", {488, 262}, SMALL_LABEL},
    {"HARLAN", {33, 296}, SMALL_LABEL},  // the maker's word-mark
};

// A rounded rectangle path; coordinates are Cairo's, pixel edges at whole numbers.
void rounded_path(cairo_t* cr, double left, double top, double right, double bottom, double radius) {
    radius = std::max(0.0, std::min({radius, (right - left) / 2, (bottom - top) / 2}));
    constexpr double quarter = std::numbers::pi / 2;
    cairo_new_sub_path(cr);
    cairo_arc(cr, right - radius, top + radius, radius, -quarter, 0);
    cairo_arc(cr, right - radius, bottom - radius, radius, 0, quarter);
    cairo_arc(cr, left + radius, bottom - radius, radius, quarter, 2 * quarter);
    cairo_arc(cr, left + radius, top + radius, radius, 2 * quarter, 3 * quarter);
    cairo_close_path(cr);
}

// A rounded rectangle over whole pixels: its outline runs along their outer edges.
void rounded_box(cairo_t* cr, const PixelBox& box, double radius) {
    rounded_path(cr, box.left, box.top, box.right + 1.0, box.bottom + 1.0, radius);
}

void fill_box(cairo_t* cr, const PixelBox& box, double radius, Rgb colour) {
    cairo_new_path(cr);
    rounded_box(cr, box, radius);
    set_colour(cr, colour);
    cairo_fill(cr);
}

Rgb scaled(Rgb colour, double factor) {
    auto part = [&](std::uint8_t value) { return static_cast<std::uint8_t>(std::lround(value * factor)); };
    return {part(colour.red), part(colour.green), part(colour.blue)};
}

// The glass in its bands, drawn without antialiasing so that every pixel is one of the four shades.
void draw_glass(cairo_t* cr, const PixelBox& glass, double radius) {
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    const int bands = static_cast<int>(std::size(GLASS_SHADES));
    for (int band = 0; band < bands; ++band) {
        const int inset = band * GLASS_BAND_WIDTH;
        fill_box(cr, glass.inset(inset), radius - inset, GLASS_SHADES[bands - 1 - band]);
    }
    cairo_restore(cr);
}

// The light catching the frame's right and lower edges: a line just outside them, round the corner.
void draw_frame_highlight(cairo_t* cr) {
    const double right = SCREEN_FRAME.right + 1.5, bottom = SCREEN_FRAME.bottom + 1.5;
    const double radius = FRAME_CORNER_RADIUS + 0.5;
    cairo_new_path(cr);
    cairo_move_to(cr, right, SCREEN_FRAME.top + FRAME_CORNER_RADIUS);
    cairo_arc(cr, right - radius, bottom - radius, radius, 0, std::numbers::pi / 2);
    cairo_line_to(cr, SCREEN_FRAME.left + FRAME_CORNER_RADIUS, bottom);
    cairo_set_line_width(cr, 1);
    set_colour(cr, FRAME_HIGHLIGHT);
    cairo_stroke(cr);
}

void draw_colour_strip(cairo_t* cr) {
    const int parts = static_cast<int>(std::size(STRIP_COLOURS));
    const int part_width = (COLOUR_STRIP.right - COLOUR_STRIP.left + 1) / parts;
    const double top = COLOUR_STRIP.top, bottom = COLOUR_STRIP.bottom + 1.0;
    for (int part = 0; part < parts; ++part) {
        cairo_pattern_t* shade = cairo_pattern_create_linear(0, top, 0, bottom);
        add_colour_stop(shade, 0, STRIP_COLOURS[part]);
        add_colour_stop(shade, 1, scaled(STRIP_COLOURS[part], STRIP_DARKEST));
        cairo_new_path(cr);
        cairo_rectangle(cr, COLOUR_STRIP.left + part * part_width, top, part_width, bottom - top);
        cairo_set_source(cr, shade);
        cairo_fill(cr);
        cairo_pattern_destroy(shade);
    }
}

// A push button standing out of the face, its shadow below and right; pushed in, it has sunk into the face:
// no shadow, and its own top and left edges darkened where the face's rim now overhangs it.
enum class Button { standing, pushed };
constexpr Rgb PUSHED_RECESS = grey(24);

void draw_button(cairo_t* cr, int left, int top, const char* label, Button state = Button::standing) {
    const PixelBox outline = {left, top, left + BUTTON_WIDTH - 1, top + BUTTON_HEIGHT - 1};
    if (state == Button::standing) {
        const PixelBox shadow = {outline.left + BUTTON_SHADOW, outline.top + BUTTON_SHADOW,
                                 outline.right + BUTTON_SHADOW, outline.bottom + BUTTON_SHADOW};
        fill_box(cr, shadow, 2, BUTTON_SHADOW_COLOUR);
    }
    fill_box(cr, outline, 2, BUTTON_OUTLINE);
    fill_box(cr, outline.inset(1), 1.5, BUTTON_FACE);
    if (state == Button::pushed) {
        // The recess: one pixel along the top and the left inside the outline.
        cairo_new_path(cr);
        cairo_rectangle(cr, outline.left + 1, outline.top + 1, BUTTON_WIDTH - 2, 1);
        cairo_rectangle(cr, outline.left + 1, outline.top + 1, 1, BUTTON_HEIGHT - 2);
        set_colour(cr, PUSHED_RECESS);
        cairo_fill(cr);
    }
    draw_text_centred(cr, BUTTON_LABEL, label, {left + BUTTON_WIDTH / 2.0, top + BUTTON_HEIGHT / 2.0});
}

// A small grey knob, lit from the top left.
void draw_small_knob(cairo_t* cr, Point centre) {
    cairo_pattern_t* dome =
        cairo_pattern_create_radial(centre.x - 2, centre.y - 2, 0, centre.x, centre.y, SMALL_KNOB_RADIUS);
    add_colour_stop(dome, 0, grey(200));
    add_colour_stop(dome, 1, grey(105));
    cairo_new_path(cr);
    cairo_arc(cr, centre.x, centre.y, SMALL_KNOB_RADIUS, 0, 2 * std::numbers::pi);
    cairo_set_source(cr, dome);
    cairo_fill(cr);
    cairo_pattern_destroy(dome);
    stroke_circle(cr, centre, SMALL_KNOB_RADIUS - 0.5, 1, grey(24));
}

void draw_rotary_knob(cairo_t* cr, Point centre, double radius) {
    fill_disc(cr, centre, radius, ROTARY_KNOB);
    stroke_circle(cr, centre, radius - 0.5, 1, ROTARY_RIM);
}

void draw_controls(cairo_t* cr) {
    for (int column = 0; column < 2; ++column)
        for (int row = 0; row < 5; ++row)
            draw_button(cr, BUTTON_LEFTS[column], BUTTON_TOPS[row], BUTTON_LABELS[column][row]);
    draw_small_knob(cr, HOLD_KNOB);
    draw_text_centred(cr, KNOB_LABEL, "HOLD", HOLD_LABEL);
    draw_small_knob(cr, INT_KNOB);
    draw_text_centred(cr, KNOB_LABEL, "INT", INT_LABEL);

    stroke_circle(cr, GAIN_KNOB, GAIN_KNOB_RADIUS + 2, 1, ORANGE);
    draw_rotary_knob(cr, GAIN_KNOB, GAIN_KNOB_RADIUS);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    radial_mark(cr, GAIN_KNOB, GAIN_POINTER_ANGLE, 2, GAIN_KNOB_RADIUS - 2, 2, WHITE);
    draw_rotary_knob(cr, STAB_KNOB, STAB_KNOB_RADIUS);
    for (const Label& label : FOOT_LABELS) draw_text_centred(cr, label.style, label.text, label.centre);
}

// The face in the panel palette, with the glass shades kept for the glass: a pixel takes one only when it is
// exactly that shade (the glass is drawn without antialiasing), never as the nearest colour to an
// antialiased edge elsewhere on the face, so that the glass's colours mark the glass alone.
IndexedImage quantised_keeping_glass(const Canvas& canvas) {
    Palette without_glass = panel_palette();
    for (Rgb shade : GLASS_SHADES)
        without_glass[std::find(without_glass.begin(), without_glass.end(), shade) - without_glass.begin()] =
            BLACK;  // the quantiser never picks a black entry for a visible pixel
    IndexedImage image = canvas.quantised(without_glass);
    image.palette = panel_palette();

    cairo_surface_t* surface = canvas.surface();
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < image.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t pixel = row[x];
            const Rgb colour = {static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8),
                                static_cast<std::uint8_t>(pixel)};
            if ((pixel >> 24) != 0xFF) continue;
            for (Rgb shade : GLASS_SHADES)
                if (colour == shade)
                    image.indices[static_cast<std::size_t>(y) * image.width + x] = static_cast<std::uint8_t>(
                        std::find(image.palette.begin(), image.palette.end(), shade) - image.palette.begin());
        }
    }
    return image;
}

// The whole face. With the screen blank, the glass is drawn over the frame as well, out to its outer edge.
IndexedImage draw_face(bool blank_screen) {
    Canvas canvas(BACKGROUND_SIZE.width, BACKGROUND_SIZE.height);
    cairo_t* cr = canvas.cr();
    const PixelBox whole = {0, 0, BACKGROUND_SIZE.width - 1, BACKGROUND_SIZE.height - 1};
    set_colour(cr, PANEL_BEHIND);
    cairo_paint(cr);
    fill_box(cr, whole, FACE_CORNER_RADIUS, FACE);
    // The border: a 1-pixel line through the middle of the second row and column of pixels from the edge.
    cairo_new_path(cr);
    rounded_path(cr, 1.5, 1.5, whole.right - 0.5, whole.bottom - 0.5, FACE_CORNER_RADIUS - 1);
    cairo_set_line_width(cr, 1);
    set_colour(cr, BORDER);
    cairo_stroke(cr);

    fill_box(cr, SCREEN_FRAME, FRAME_CORNER_RADIUS, FRAME);
    draw_frame_highlight(cr);
    if (blank_screen)
        draw_glass(cr, SCREEN_FRAME, FRAME_CORNER_RADIUS);
    else
        draw_glass(cr, GLASS, GLASS_CORNER_RADIUS);
    draw_colour_strip(cr);
    draw_controls(cr);
    return quantised_keeping_glass(canvas);
}

IndexedImage cut(const IndexedImage& from, gauge::PixelPoint corner, BitmapSize size) {
    IndexedImage part = from;
    part.width = size.width;
    part.height = size.height;
    part.indices.clear();
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            part.indices.push_back(from.index_at(corner.x + x, corner.y + y));
    return part;
}

// The OFF button pushed in: the button drawn 2 pixels further right and lower, without its shadow, on the
// face's grey, which also fills the strip this uncovers at its top and left.
constexpr int PUSH_DEPTH = 2;

IndexedImage draw_off_pressed() {
    Canvas canvas(OFF_PRESSED_SIZE.width, OFF_PRESSED_SIZE.height);
    cairo_t* cr = canvas.cr();
    set_colour(cr, FACE);
    cairo_paint(cr);
    cairo_translate(cr, -OFF_PRESSED_POSITION.x, -OFF_PRESSED_POSITION.y);
    draw_button(cr, BUTTON_LEFTS[0] + PUSH_DEPTH, BUTTON_TOPS[0] + PUSH_DEPTH, BUTTON_LABELS[0][0],
                Button::pushed);
    return quantised_keeping_glass(canvas);
}

// ---- The weather picture -------------------------------------------------------------------------------
//
// An echo strength from 0 to 1 at every pixel, made of storm cells with finite reach and roughened edges,
// turned into colours by the radar's scale: the near-black field, dark to bright green, yellow, red.

constexpr Rgb WEATHER_FIELD = grey(7);

struct ScaleStop {
    double strength;
    Rgb colour;
};
// clang-format off
constexpr ScaleStop WEATHER_SCALE[] = {
    {0.00, WEATHER_FIELD},
    {0.10, {  0,  48,   0}},  // the soft outer edge of a cell
    {0.30, {  0, 140,   0}},
    {0.42, { 40, 235,  40}},  // bright green
    {0.47, {235, 235,   0}},  // yellow
    {0.62, {255, 190,   0}},
    {0.72, {255,  40,   0}},
    {0.80, {235,   0,   0}},  // red
    {1.00, {190,   0,  20}},
};
// clang-format on
constexpr double FAINTEST_ECHO = 0.02;  // weaker than this shows the field

Rgb scale_colour(double strength) {
    const ScaleStop* upper = WEATHER_SCALE + 1;
    while (upper + 1 < std::end(WEATHER_SCALE) && strength > upper->strength) ++upper;
    const ScaleStop& lower = upper[-1];
    const double t = std::clamp((strength - lower.strength) / (upper->strength - lower.strength), 0.0, 1.0);
    auto mix = [&](std::uint8_t a, std::uint8_t b) {
        return static_cast<std::uint8_t>(std::lround(a + (b - a) * t));
    };
    return {mix(lower.colour.red, upper->colour.red), mix(lower.colour.green, upper->colour.green),
            mix(lower.colour.blue, upper->colour.blue)};
}

// Entry 0 is the field; entries 1 to ECHO_LEVELS step evenly through the scale from the faintest echo up.
// Fewer levels than the palette could hold: with the face's colours the gauge stays within 256 colours, so
// that a picture of the whole gauge can be stored with a palette too. The entries after them repeat the
// field.
constexpr int ECHO_LEVELS = 140;

double entry_strength(int entry) {
    return FAINTEST_ECHO + (1.0 - FAINTEST_ECHO) * (entry - 1) / (ECHO_LEVELS - 1);
}

Palette weather_palette() {
    Palette palette;
    palette.fill(WEATHER_FIELD);
    for (int entry = 1; entry <= ECHO_LEVELS; ++entry) palette[entry] = scale_colour(entry_strength(entry));
    return palette;
}

std::uint8_t weather_entry(double strength) {
    if (!(strength >= FAINTEST_ECHO)) return 0;
    const double step = std::min(strength, 1.0) - FAINTEST_ECHO;
    return static_cast<std::uint8_t>(1 + std::lround(step / (1.0 - FAINTEST_ECHO) * (ECHO_LEVELS - 1)));
}

// Noise made from integer hashes only, so that the same storm comes out of every build.
std::uint32_t hash(std::int32_t x, std::int32_t y, std::uint32_t seed) {
    std::uint32_t h = seed * 0x9E3779B9u ^ static_cast<std::uint32_t>(x) * 0x85EBCA6Bu ^
                      static_cast<std::uint32_t>(y) * 0xC2B2AE35u;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

double unit(std::uint32_t h) {
    return (h >> 8) / 16777216.0;  // 24 bits, [0, 1)
}

double smooth(double t) {
    return t * t * (3 - 2 * t);
}

// Value noise in [0, 1): random values on a lattice of `spacing` pixels, smoothly blended between.
double lattice_noise(double x, double y, double spacing, std::uint32_t seed) {
    const double u = x / spacing, v = y / spacing;
    const double fu = std::floor(u), fv = std::floor(v);
    const auto ix = static_cast<std::int32_t>(fu), iy = static_cast<std::int32_t>(fv);
    const double su = smooth(u - fu), sv = smooth(v - fv);
    const double top = unit(hash(ix, iy, seed)) * (1 - su) + unit(hash(ix + 1, iy, seed)) * su;
    const double bottom = unit(hash(ix, iy + 1, seed)) * (1 - su) + unit(hash(ix + 1, iy + 1, seed)) * su;
    return top * (1 - sv) + bottom * sv;
}

// How strong a cell is at a normalised distance d from its middle (0) to its edge (1): nothing beyond.
double profile(double d) {
    return d >= 1 ? 0.0 : smooth(1 - d);
}

// A storm cell: an ellipse turned by `tilt` (radians, clockwise), strongest at its centre.
struct Cell {
    Point centre;
    double radius_x, radius_y;
    double tilt;
    double peak;
};

double cell_strength(const Cell& cell, Point at) {
    const double c = std::cos(cell.tilt), s = std::sin(cell.tilt);
    const double dx = at.x - cell.centre.x, dy = at.y - cell.centre.y;
    const double u = (c * dx + s * dy) / cell.radius_x, v = (-s * dx + c * dy) / cell.radius_y;
    return cell.peak * profile(std::sqrt(u * u + v * v));
}

// A crescent: a band along an arc of a circle, widest halfway and tapering to its horns.
struct Crescent {
    Point centre;     // of the circle the arc follows
    double radius;    // of that circle
    double from, to;  // the arc, in radians clockwise from +x, from < to
    double half_width;
    double peak;
};

double crescent_strength(const Crescent& crescent, Point at) {
    const double dx = at.x - crescent.centre.x, dy = at.y - crescent.centre.y;
    double angle = std::atan2(dy, dx);
    while (angle < crescent.from - std::numbers::pi) angle += 2 * std::numbers::pi;
    while (angle > crescent.from + std::numbers::pi) angle -= 2 * std::numbers::pi;
    const double along = std::clamp(angle, crescent.from, crescent.to);
    const Point nearest = polar(crescent.centre, along, crescent.radius);
    const double fraction = (along - crescent.from) / (crescent.to - crescent.from);
    const double width =
        crescent.half_width * (0.15 + 0.85 * std::sqrt(std::sin(std::numbers::pi * fraction)));
    return crescent.peak * profile(std::hypot(at.x - nearest.x, at.y - nearest.y) / width);
}

// In picture rows: the cells proper lie between rows 263 and 875; faint specks above and below them; the
// first 100 and the last 112 rows are empty.
// clang-format off
constexpr Crescent CRESCENT = {  // upper left, open toward the upper right
    .centre = {158, 362}, .radius = 80, .from = 0.6 * std::numbers::pi, .to = 1.35 * std::numbers::pi,
    .half_width = 40, .peak = 0.66,
};
constexpr Cell STORM_CELLS[] = {
    // upper left, beside the crescent: a small cell
    {.centre = { 34, 318}, .radius_x = 28, .radius_y = 34, .tilt =  0.3, .peak = 0.52},
    // a large cell cut by the right edge
    {.centre = {345, 440}, .radius_x = 82, .radius_y = 120, .tilt = -0.2, .peak = 0.70},
    // the middle: a large cell with a red core on the left, a large yellow cell right of the centre
    {.centre = { 98, 600}, .radius_x = 84, .radius_y = 96, .tilt =  0.5, .peak = 1.00},
    {.centre = {236, 628}, .radius_x = 70, .radius_y = 92, .tilt = -0.6, .peak = 0.64},
    // three small cells below them, one cut by the left edge
    {.centre = {  4, 790}, .radius_x = 46, .radius_y = 50, .tilt =  0.2, .peak = 0.56},
    {.centre = {142, 782}, .radius_x = 42, .radius_y = 34, .tilt =  0.4, .peak = 0.50},
    {.centre = {268, 818}, .radius_x = 38, .radius_y = 46, .tilt = -0.3, .peak = 0.58},
};
// clang-format on
constexpr int CELL_ROWS_FIRST = 263, CELL_ROWS_LAST = 875;

struct SpeckBand {
    int first_row, last_row;
    int count;
    std::uint32_t seed;
};
constexpr SpeckBand SPECK_BANDS[] = {{100, 260, 14, 11}, {1020, 1087, 7, 12}};
constexpr double SPECK_RADIUS = 2.5;
constexpr double SPECK_PEAK = 0.14;

// Cells are no clean ellipses: each point is looked up a little way off, by a smooth random amount, so that
// their outlines bulge and fray; the strength itself wanders a little in a finer grain.
constexpr std::uint32_t WARP_X_SEED = 1, WARP_Y_SEED = 2, GRAIN_SEED = 3;
constexpr double WARP_SPACING = 26, WARP_REACH = 30;
constexpr double GRAIN_SPACING = 5, GRAIN_DEPTH = 0.12;

Point warped(Point at) {
    return {at.x + WARP_REACH * (lattice_noise(at.x, at.y, WARP_SPACING, WARP_X_SEED) - 0.5),
            at.y + WARP_REACH * (lattice_noise(at.x, at.y, WARP_SPACING, WARP_Y_SEED) - 0.5)};
}

double storm_strength(Point at) {
    const Point looked_up = warped(at);
    double sum = crescent_strength(CRESCENT, looked_up);
    for (const Cell& cell : STORM_CELLS) sum += cell_strength(cell, looked_up);
    if (sum <= 0) return 0;
    // The cells stay in their rows whatever the warp does.
    if (at.y < CELL_ROWS_FIRST || at.y > CELL_ROWS_LAST + 1) return 0;
    return sum * (1 - GRAIN_DEPTH / 2 + GRAIN_DEPTH * lattice_noise(at.x, at.y, GRAIN_SPACING, GRAIN_SEED));
}

IndexedImage draw_weather() {
    IndexedImage image;
    image.width = WEATHER_SIZE.width;
    image.height = WEATHER_SIZE.height;
    image.bits_per_pixel = 8;
    image.palette = weather_palette();
    std::vector<double> strength(static_cast<std::size_t>(image.width) * image.height, 0.0);
    auto at = [&](int x, int y) -> double& {
        return strength[static_cast<std::size_t>(y) * image.width + x];
    };

    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            at(x, y) = storm_strength({x + 0.5, y + 0.5});
        }
    for (const SpeckBand& band : SPECK_BANDS)
        for (int n = 0; n < band.count; ++n) {
            const Point centre = {
                4 + unit(hash(n, 0, band.seed)) * (image.width - 8),
                band.first_row + SPECK_RADIUS +
                    unit(hash(n, 1, band.seed)) * (band.last_row - band.first_row - 2 * SPECK_RADIUS)};
            const double peak = SPECK_PEAK * (0.6 + 0.4 * unit(hash(n, 2, band.seed)));
            for (int y = static_cast<int>(centre.y - SPECK_RADIUS); y <= centre.y + SPECK_RADIUS; ++y)
                for (int x = static_cast<int>(centre.x - SPECK_RADIUS); x <= centre.x + SPECK_RADIUS; ++x)
                    at(x, y) +=
                        peak * profile(std::hypot(x + 0.5 - centre.x, y + 0.5 - centre.y) / SPECK_RADIUS);
        }
    image.indices.reserve(strength.size());
    for (double value : strength) image.indices.push_back(weather_entry(value));
    return image;
}

std::vector<Picture> draw() {
    return {
        {BMP_BACKGROUND, draw_face(false)},
        {BMP_WEATHER, draw_weather()},
        {BMP_SCREEN_COVER, cut(draw_face(true), SCREEN_COVER_POSITION, SCREEN_COVER_SIZE)},
        {BMP_OFF_PRESSED, draw_off_pressed()},
    };
}

}  // namespace

extern const ModuleArtwork weatherradar_artwork = {
    .name = "weatherradar",
    .draw = draw,
    .dial_layers = {},
    .needles = {},
};

}  // namespace artwork
