// Lettering in Liberation Sans, the metric stand-in for Arial, loaded from its font file so that no font
// lookup can substitute another face.
#pragma once

#include <cairo.h>

#include <string_view>

#include "canvas.h"

namespace artwork {

enum class Weight { regular, bold };

struct TextStyle {
    Weight weight;
    double size;  // pixels per em
    Rgb colour;
};

// Draws `text` (UTF-8) with the middle of its inked box on `centre`.
void draw_text_centred(cairo_t* cr, const TextStyle& style, std::string_view text, Point centre);

}  // namespace artwork
