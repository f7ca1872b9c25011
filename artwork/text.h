// Lettering in Liberation Sans, the metric stand-in for Arial, loaded from its font file so that no font
// lookup can substitute another face.
#pragma once

#include <cairo.h>

#include <string_view>

#include "artwork/canvas.h"

namespace artwork {

enum class Weight { regular, bold };

struct TextStyle {
    Weight weight;
    double size;  // pixels per em
    Rgb colour;
    // Small lettering reads better with its outlines fitted to the pixel grid and its start on a whole pixel.
    bool hinted = false;
};

// The width and height of the box the glyphs of `text` ink.
struct InkSize {
    double width;
    double height;
};
InkSize ink_size(cairo_t* cr, const TextStyle& style, std::string_view text);

// Draws `text` (UTF-8) with the middle of its inked box on `centre`.
void draw_text_centred(cairo_t* cr, const TextStyle& style, std::string_view text, Point centre);
// The same, first clearing a margin `margin` px wide around the glyphs in `ground`: lettering that crosses a
// painted line stays readable, the line stopping short of it.
void draw_text_centred_clear(cairo_t* cr, const TextStyle& style, std::string_view text, Point centre,
                             double margin, Rgb ground);

}  // namespace artwork
