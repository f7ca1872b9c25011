#include "artwork/text.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <stdexcept>
#include <string>

namespace artwork {
namespace {

const cairo_user_data_key_t FT_FACE_KEY{};

// Loaded once and kept for the life of the program, as Cairo caches fonts made from it.
cairo_font_face_t* load_face(const char* path) {
    static FT_Library library = [] {
        FT_Library created = nullptr;
        if (FT_Init_FreeType(&created) != 0) throw std::runtime_error("cannot start FreeType");
        return created;
    }();
    FT_Face ft_face = nullptr;
    if (FT_New_Face(library, path, 0, &ft_face) != 0)
        throw std::runtime_error(std::string("cannot load ") + path);
    cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(ft_face, 0);
    // Cairo frees the FreeType face when it lets go of its own.
    cairo_font_face_set_user_data(face, &FT_FACE_KEY, ft_face,
                                  [](void* data) { FT_Done_Face(static_cast<FT_Face>(data)); });
    return face;
}

cairo_font_face_t* face_for(Weight weight) {
    static cairo_font_face_t* const regular = load_face(LIBERATION_SANS_REGULAR);
    static cairo_font_face_t* const bold = load_face(LIBERATION_SANS_BOLD);
    return weight == Weight::bold ? bold : regular;
}

// Fixed options, so the glyphs come out the same whatever the machine's font settings say.
void set_font(cairo_t* cr, const TextStyle& style) {
    cairo_set_font_face(cr, face_for(style.weight));
    cairo_set_font_size(cr, style.size);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, style.hinted ? CAIRO_HINT_STYLE_FULL : CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options,
                                        style.hinted ? CAIRO_HINT_METRICS_ON : CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

// Sets the font and moves to where the glyphs of `text` start so that their inked box is centred.
void move_to_start(cairo_t* cr, const TextStyle& style, const std::string& text, Point centre) {
    set_font(cr, style);
    cairo_text_extents_t ink;
    cairo_text_extents(cr, text.c_str(), &ink);
    cairo_new_path(cr);
    cairo_move_to(cr, centre.x - (ink.x_bearing + ink.width / 2),
                  centre.y - (ink.y_bearing + ink.height / 2));
}

}  // namespace

InkSize ink_size(cairo_t* cr, const TextStyle& style, std::string_view text) {
    const std::string owned(text);
    set_font(cr, style);
    cairo_text_extents_t ink;
    cairo_text_extents(cr, owned.c_str(), &ink);
    return {ink.width, ink.height};
}

void draw_text_centred(cairo_t* cr, const TextStyle& style, std::string_view text, Point centre) {
    const std::string owned(text);
    move_to_start(cr, style, owned, centre);
    set_colour(cr, style.colour);
    cairo_show_text(cr, owned.c_str());
}

void draw_text_centred_clear(cairo_t* cr, const TextStyle& style, std::string_view text, Point centre,
                             double margin, Rgb ground) {
    const std::string owned(text);
    move_to_start(cr, style, owned, centre);
    cairo_text_path(cr, owned.c_str());
    cairo_set_line_width(cr, 2 * margin);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    set_colour(cr, ground);
    cairo_stroke_preserve(cr);
    cairo_fill(cr);
    draw_text_centred(cr, style, owned, centre);
}

}  // namespace artwork
