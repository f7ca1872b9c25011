/*
 * Wraps Cairo for the dial artwork. Canvas owns an ARGB32 image surface and the context that draws
 * on it, and quantised turns the finished surface into palette indices. The geometry helpers work
 * in radians with y pointing down. The shape helpers each start a new path and set their own line
 * width and colour, so the order of calls between them does not matter.
 */
#include "artwork/canvas.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "artwork/quantise.h"

namespace artwork {

Canvas::Canvas(int width, int height)
    : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)), cr_(cairo_create(surface_)) {
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot create a Cairo canvas");
    // Grey antialiasing leaves edge pixels partly covered, and quantise maps those in-between
    // colours to palette entries.
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_GRAY);
}

Canvas::~Canvas() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

IndexedImage Canvas::quantised(const Palette& palette) const {
    // A Cairo error stays on the context once raised, so this single check catches any failure
    // during drawing.
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(std::string("drawing failed: ") + cairo_status_to_string(cairo_status(cr_)));
    return quantise(surface_, palette);
}

double direction(Point from, Point to) {
    return std::atan2(to.y - from.y, to.x - from.x);
}

Point polar(Point centre, double angle, double radius) {
    return {centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
}

double clockwise_midway(double from, double to) {
    constexpr double turn = 2 * std::numbers::pi;
    // The double fmod brings the sweep into [0, 2π) even for negative differences. In degrees:
    // from 350 to 10 gives -340, then 20, so the result is 360. It is not wrapped back into [0,
    // 2π).
    const double sweep = std::fmod(std::fmod(to - from, turn) + turn, turn);
    return from + sweep / 2;
}

double distance_to_circle(Point from, double angle, Point centre, double radius) {
    // |from + t u - centre| = radius, solved for t >= 0 with u the unit vector at `angle`.
    const double dx = from.x - centre.x, dy = from.y - centre.y;
    // along is the projection of the offset onto the ray. With from inside the circle the
    // discriminant is positive, and the + root is the forward crossing: from the centre, along is
    // 0 and the result is radius.
    const double along = dx * std::cos(angle) + dy * std::sin(angle);
    const double discriminant = along * along - (dx * dx + dy * dy) + radius * radius;
    if (discriminant < 0) throw std::logic_error("a ray misses the circle it should meet");
    return -along + std::sqrt(discriminant);
}

void set_colour(cairo_t* cr, Rgb colour) {
    cairo_set_source_rgb(cr, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0);
}

void add_colour_stop(cairo_pattern_t* gradient, double offset, Rgb colour) {
    cairo_pattern_add_color_stop_rgb(gradient, offset, colour.red / 255.0, colour.green / 255.0,
                                     colour.blue / 255.0);
}

void set_checkerboard(cairo_t* cr, Rgb even, Rgb odd) {
    // The 2×2 tile is painted odd first, then even on (0,0) and (1,1). Repeat extend with nearest
    // filtering keeps each pixel a hard, single colour.
    cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 2, 2);
    cairo_t* tile_cr = cairo_create(tile);
    set_colour(tile_cr, odd);
    cairo_paint(tile_cr);
    set_colour(tile_cr, even);
    cairo_rectangle(tile_cr, 0, 0, 1, 1);
    cairo_rectangle(tile_cr, 1, 1, 1, 1);
    cairo_fill(tile_cr);
    cairo_destroy(tile_cr);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_set_source(cr, pattern);
    // cairo_set_source keeps its own reference to the pattern, and the pattern keeps its own
    // reference to the tile, so both can be released here.
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(tile);
}

void fill_disc(cairo_t* cr, Point centre, double radius, Rgb colour) {
    cairo_new_path(cr);
    cairo_arc(cr, centre.x, centre.y, radius, 0, 2 * std::numbers::pi);
    set_colour(cr, colour);
    cairo_fill(cr);
}

void stroke_circle(cairo_t* cr, Point centre, double radius, double line_width, Rgb colour) {
    cairo_new_path(cr);
    cairo_arc(cr, centre.x, centre.y, radius, 0, 2 * std::numbers::pi);
    cairo_set_line_width(cr, line_width);
    set_colour(cr, colour);
    cairo_stroke(cr);
}

void radial_mark(cairo_t* cr, Point centre, double angle, double inner, double outer, double width,
                 Rgb colour) {
    const Point from = polar(centre, angle, inner);
    const Point to = polar(centre, angle, outer);
    cairo_new_path(cr);
    cairo_move_to(cr, from.x, from.y);
    cairo_line_to(cr, to.x, to.y);
    cairo_set_line_width(cr, width);
    // Butt caps end the mark exactly at inner and outer. A negative inner starts it on the far
    // side of the centre.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    set_colour(cr, colour);
    cairo_stroke(cr);
}

}  // namespace artwork
