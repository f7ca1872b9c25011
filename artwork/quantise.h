// Turns a drawn Cairo picture into palette indices, keeping pure black for the see-through parts alone.
#pragma once

#include <cairo.h>

#include "artwork/indexed_image.h"

namespace artwork {

// Fully transparent pixels become the palette's first pure black entry, the one the host leaves out. Every
// other pixel, composited over black, takes the nearest entry that is not pure black, so nothing meant to
// be seen can vanish. Throws std::invalid_argument for a surface that is not ARGB32, or for a picture with
// transparent pixels and a palette without black.
IndexedImage quantise(cairo_surface_t* surface, const Palette& palette);

// The entry nearest to `colour` among those that are not pure black; the lowest index wins a tie.
std::uint8_t nearest_visible_entry(const Palette& palette, Rgb colour);

}  // namespace artwork
