// Parts of an instrument front that more than one gauge uses: the octagonal outline and its rim, and the
// cross-head screws in its corners.
#pragma once

#include <cairo.h>

#include "artwork/canvas.h"

namespace artwork {

// A square with its corners cut at 45 degrees, in Cairo coordinates (pixel edges): `cut` is how much of each
// edge a corner takes away.
struct Octagon {
    double left, top, right, bottom;
    double cut;

    // The octagon whose edges all lie `by` further in.
    Octagon inset(double by) const;
};

void octagon_path(cairo_t* cr, const Octagon& octagon);

// The band `width` px wide along the inside of the outline, shaded from `lit` at the top left to `shaded` at
// the bottom right.
void draw_octagon_rim(cairo_t* cr, const Octagon& octagon, double width, Rgb lit, Rgb shaded);

struct ScrewLook {
    Rgb lit;     // the head where the light falls, top left
    Rgb shaded;  // the head's far edge
    Rgb rim;
    Rgb recess;  // the cross
};

// A domed head with a cross recess, `radius` px, turned by `angle` radians.
void draw_cross_screw(cairo_t* cr, Point centre, double radius, double angle, const ScrewLook& look);

}  // namespace artwork
