// One line (or a few) of text drawn into a box of a picture, as Win32 DrawText places it.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/render/render.h"

namespace standin {

struct TextBox {
    std::int32_t x = 0;  // top-left corner on the picture
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Draws `text` in `colour` into the box, clipped to it, with the font of text_font_path() sized so that one
// line fills the box's height. `format` holds Win32 DT_* bits; lines break at '\n' unless DT_SINGLELINE.
// Throws a RenderError when the font cannot be read.
void draw_text(Picture& picture, const TextBox& box, std::string_view text, Rgb colour, std::uint32_t format);
// The same, painting only the pixels of `clip`; the text is placed as above.
void draw_text(Picture& picture, const TextBox& box, std::string_view text, Rgb colour, std::uint32_t format,
               PixelBox clip);

}  // namespace standin
