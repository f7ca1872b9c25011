// Drawing with Cairo in the terms the dial artwork uses: pixel points, colours, discs, rings, radial marks.
#pragma once

#include <cairo.h>

#include "artwork/dial_types.h"
#include "artwork/indexed_image.h"
#include "artwork/palette.h"

namespace artwork {

struct Point {
    double x;
    double y;
};

// A transparent ARGB picture and a context to draw on it.
class Canvas {
  public:
    Canvas(int width, int height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    cairo_t* cr() const { return cr_; }
    cairo_surface_t* surface() const { return surface_; }
    IndexedImage quantised(const Palette& palette) const;

  private:
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

// Pixel (x, y) covers [x, x+1) x [y, y+1) in Cairo's coordinates; records name pixels, so geometry is
// measured between pixel centres.
constexpr Point pixel_centre(PixelPoint pixel) {
    return {pixel.x + 0.5, pixel.y + 0.5};
}

// Angles are in radians with y pointing down, so a rising angle turns clockwise on screen.
double direction(Point from, Point to);
Point polar(Point centre, double angle, double radius);
// The angle halfway along the clockwise arc from `from` to `to`.
double clockwise_midway(double from, double to);
// How far along the ray from `from` at `angle` the circle about `centre` lies; `from` must be inside it. A
// needle turns about its position, which need not be the middle of the face it reads.
double distance_to_circle(Point from, double angle, Point centre, double radius);

void set_colour(cairo_t* cr, Rgb colour);
void add_colour_stop(cairo_pattern_t* gradient, double offset, Rgb colour);
// Makes the source a pattern of single pixels alternating like a chessboard, `even` where x + y is even:
// a fine dither of two palette colours.
void set_checkerboard(cairo_t* cr, Rgb even, Rgb odd);
void fill_disc(cairo_t* cr, Point centre, double radius, Rgb colour);
void stroke_circle(cairo_t* cr, Point centre, double radius, double line_width, Rgb colour);
// A straight mark along the ray from `centre` at `angle`, from radius `inner` to `outer`, square-ended.
void radial_mark(cairo_t* cr, Point centre, double angle, double inner, double outer, double width,
                 Rgb colour);

}  // namespace artwork
