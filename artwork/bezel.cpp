/*
 * Draws the parts of the shared instrument front with Cairo: the octagonal outline, the band
 * inside it and a cross-head screw. octagon_path starts a fresh path holding one octagon.
 * draw_octagon_rim appends a smaller, inset octagon to that path and fills it under the even-odd
 * rule, so only the band between the two is painted. draw_cross_screw paints a disc with a radial
 * gradient, rings it with stroke_circle, then cuts two crossing slots with radial_mark from the
 * canvas helpers.
 */
#include "artwork/bezel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace artwork {

// With cut 10 and by 4 the inner octagon's cut is 10 - 0.586 * 4, about 7.66.
Octagon Octagon::inset(double by) const {
    // A cut edge moved in by `by` takes (2 - sqrt 2) * by less of the edges moved in beside it.
    return {left + by, top + by, right - by, bottom - by, cut - (2 - std::numbers::sqrt2) * by};
}

namespace {

// Adds the outline as a closed sub-path of the current path.
void add_octagon(cairo_t* cr, const Octagon& o) {
    // The eight corners run clockwise on screen, starting just after the top-left cut; there is no
    // cairo_new_path here, so callers can stack several outlines in one path.
    cairo_move_to(cr, o.left + o.cut, o.top);
    cairo_line_to(cr, o.right - o.cut, o.top);
    cairo_line_to(cr, o.right, o.top + o.cut);
    cairo_line_to(cr, o.right, o.bottom - o.cut);
    cairo_line_to(cr, o.right - o.cut, o.bottom);
    cairo_line_to(cr, o.left + o.cut, o.bottom);
    cairo_line_to(cr, o.left, o.bottom - o.cut);
    cairo_line_to(cr, o.left, o.top + o.cut);
    cairo_close_path(cr);
}

}  // namespace

void octagon_path(cairo_t* cr, const Octagon& octagon) {
    cairo_new_path(cr);
    add_octagon(cr, octagon);
}

void draw_octagon_rim(cairo_t* cr, const Octagon& octagon, double width, Rgb lit, Rgb shaded) {
    cairo_pattern_t* light =
        cairo_pattern_create_linear(octagon.left, octagon.top, octagon.right, octagon.bottom);
    add_colour_stop(light, 0, lit);
    add_colour_stop(light, 1, shaded);
    // The save and restore keep the even-odd rule and the gradient source from reaching later
    // drawing; the pattern is released only after restore.
    cairo_save(cr);
    // Both octagons wind the same way, so under the default winding rule the inner one would fill
    // too; under even-odd, points inside both are left empty.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    octagon_path(cr, octagon);
    add_octagon(cr, octagon.inset(width));
    cairo_set_source(cr, light);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_pattern_destroy(light);
}

void draw_cross_screw(cairo_t* cr, Point centre, double radius, double angle, const ScrewLook& look) {
    // The gradient's bright centre sits a third of the radius up and left of the head, so the dome
    // looks lit from the top left.
    cairo_pattern_t* dome = cairo_pattern_create_radial(centre.x - radius / 3, centre.y - radius / 3, 0,
                                                        centre.x, centre.y, radius);
    add_colour_stop(dome, 0, look.lit);
    add_colour_stop(dome, 1, look.shaded);
    cairo_new_path(cr);
    cairo_arc(cr, centre.x, centre.y, radius, 0, 2 * std::numbers::pi);
    cairo_set_source(cr, dome);
    cairo_fill(cr);
    cairo_pattern_destroy(dome);
    // The 1 px ring is centred half a pixel inside the edge, so it stays within the painted disc.
    stroke_circle(cr, centre, radius - 0.5, 1, look.rim);
    // The cross: two slots through the middle, stopping short of the rim.
    const double arm = 0.6 * radius;
    // The slots are at least 2 px wide: radius 6 gives 2 and radius 12 gives 3.
    const double slot_width = std::max(2.0, radius / 4);
    // Each mark runs from -arm to +arm, straight through the centre, so two marks a quarter turn
    // apart make the whole cross.
    for (double turn : {0.0, std::numbers::pi / 2})
        radial_mark(cr, centre, angle + turn, -arm, arm, slot_width, look.recess);
}

}  // namespace artwork
