#include "host/render/text_box.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

#include "framework/string_element.h"

namespace standin {
namespace {

// DrawText bits that the records do not name, as Win32 defines them.
constexpr std::uint32_t DT_RIGHT = 0x2;
constexpr std::uint32_t DT_BOTTOM = 0x8;

// A glyph rasterised at one scale and one subpixel offset: its box relative to the pen on the baseline,
// and its coverage, 0 to 255, row by row.
struct Glyph {
    int x0 = 0, y0 = 0, width = 0, height = 0;
    std::vector<std::uint8_t> coverage;
};

struct Font {
    std::vector<unsigned char> data;
    stbtt_fontinfo info{};
    // Glyphs as they were rasterised, by character, scale and the pen's offset from the pixel grid: a text
    // drawn again in the same place takes them from here.
    using GlyphKey = std::tuple<int, float, float, float>;
    std::map<GlyphKey, Glyph> glyphs;
};

// Glyphs kept per font: far more than a panel's texts use (each character at each size and offset it
// takes), few enough to stay small however many texts come and go.
constexpr std::size_t GLYPHS_KEPT = 4096;

const Glyph& glyph_of(Font& font, int code, float scale, float shift_x, float shift_y) {
    const Font::GlyphKey key{code, scale, shift_x, shift_y};
    if (auto found = font.glyphs.find(key); found != font.glyphs.end()) return found->second;
    if (font.glyphs.size() >= GLYPHS_KEPT) font.glyphs.clear();
    Glyph glyph;
    int x1 = 0, y1 = 0;
    stbtt_GetCodepointBitmapBoxSubpixel(&font.info, code, scale, scale, shift_x, shift_y, &glyph.x0,
                                        &glyph.y0, &x1, &y1);
    if (x1 > glyph.x0 && y1 > glyph.y0) {
        glyph.width = x1 - glyph.x0, glyph.height = y1 - glyph.y0;
        glyph.coverage.resize(static_cast<std::size_t>(glyph.width) * glyph.height);
        stbtt_MakeCodepointBitmapSubpixel(&font.info, glyph.coverage.data(), glyph.width, glyph.height,
                                          glyph.width, scale, scale, shift_x, shift_y, code);
    }
    return font.glyphs.emplace(key, std::move(glyph)).first->second;
}

// Fonts are read once per process; drawing a gauge many times a second must not read files.
Font& font_at(const std::string& path) {
    static std::map<std::string, std::unique_ptr<Font>> fonts;
    if (auto found = fonts.find(path); found != fonts.end()) return *found->second;
    auto font = std::make_unique<Font>();
    try {
        for (std::byte b : read_file(path)) font->data.push_back(static_cast<unsigned char>(b));
    } catch (const std::exception&) {
        throw RenderError("cannot read the text font " + path +
                          " (install Debian's fonts-liberation, or set GAUGE_TEXT_FONT to a TrueType font)");
    }
    const int offset = stbtt_GetFontOffsetForIndex(font->data.data(), 0);
    if (offset < 0 || stbtt_InitFont(&font->info, font->data.data(), offset) == 0)
        throw RenderError("the text font " + path + " is not a TrueType font");
    return *fonts.emplace(path, std::move(font)).first->second;
}

std::vector<std::string_view> lines_of(std::string_view text, std::uint32_t format) {
    if (format & gauge::DT_SINGLELINE) return {text};
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return lines;
        start = end + 1;
    }
}

}  // namespace

std::string text_font_path() {
    const char* chosen = std::getenv("GAUGE_TEXT_FONT");
    return chosen != nullptr && *chosen != '\0' ? chosen : DEFAULT_TEXT_FONT;
}

void draw_text(Picture& picture, const TextBox& box, std::string_view text, Rgb colour,
               std::uint32_t format) {
    draw_text(picture, box, text, colour, format, {0, 0, picture.width, picture.height});
}

void draw_text(Picture& picture, const TextBox& box, std::string_view text, Rgb colour, std::uint32_t format,
               PixelBox clip) {
    if (box.width <= 0 || box.height <= 0 || text.empty()) return;
    // Glyphs paint inside the box, the clip and the picture.
    clip = clip & PixelBox{box.x, box.y, box.x + box.width, box.y + box.height} &
           PixelBox{0, 0, picture.width, picture.height};
    Font& font = font_at(text_font_path());
    if (clip.empty()) return;
    const stbtt_fontinfo* info = &font.info;

    // One line, ascent to descent, is as high as the box, as a Win32 font asked for by cell height.
    const float scale = stbtt_ScaleForPixelHeight(info, static_cast<float>(box.height));
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(info, &ascent, &descent, &gap);
    const float line_height = (ascent - descent) * scale;

    const auto lines = lines_of(text, format);
    const float block_height = line_height * lines.size();
    float top = static_cast<float>(box.y);
    if ((format & gauge::DT_SINGLELINE) && (format & gauge::DT_VCENTER))
        top += (box.height - block_height) / 2;
    else if ((format & gauge::DT_SINGLELINE) && (format & DT_BOTTOM))
        top += box.height - block_height;

    auto code_of = [](char c) { return static_cast<int>(static_cast<unsigned char>(c)); };
    for (std::string_view line : lines) {
        float width = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            int advance = 0, bearing = 0;
            stbtt_GetCodepointHMetrics(info, code_of(line[i]), &advance, &bearing);
            width += advance * scale;
            if (i + 1 < line.size())
                width += stbtt_GetCodepointKernAdvance(info, code_of(line[i]), code_of(line[i + 1])) * scale;
        }
        float pen = static_cast<float>(box.x);
        if (format & gauge::DT_CENTER)
            pen += (box.width - width) / 2;
        else if (format & DT_RIGHT)
            pen += box.width - width;
        const float baseline = top + ascent * scale;

        for (std::size_t i = 0; i < line.size(); ++i) {
            const int code = code_of(line[i]);
            const int origin_x = static_cast<int>(std::floor(pen));
            const int origin_y = static_cast<int>(std::floor(baseline));
            const float shift_x = pen - origin_x;
            const float shift_y = baseline - origin_y;
            const Glyph& glyph = glyph_of(font, code, scale, shift_x, shift_y);
            // The glyph's rows and columns that fall inside the clip.
            const int left = origin_x + glyph.x0, top_row = origin_y + glyph.y0;
            const int gx_from = std::max(0, clip.left - left), gy_from = std::max(0, clip.top - top_row);
            const int gx_to = std::min(glyph.width, clip.right - left);
            const int gy_to = std::min(glyph.height, clip.bottom - top_row);
            for (int gy = gy_from; gy < gy_to && gx_from < gx_to; ++gy) {
                const std::uint8_t* coverage =
                    &glyph.coverage[static_cast<std::size_t>(gy) * glyph.width + gx_from];
                Rgba* pixel = &picture.at(left + gx_from, top_row + gy);
                for (int gx = gx_from; gx < gx_to; ++gx) paint_over(*pixel++, colour, *coverage++, 255);
            }
            int advance = 0, bearing = 0;
            stbtt_GetCodepointHMetrics(info, code, &advance, &bearing);
            pen += advance * scale;
            if (i + 1 < line.size())
                pen += stbtt_GetCodepointKernAdvance(info, code, code_of(line[i + 1])) * scale;
        }
        top += line_height;
    }
}

}  // namespace standin
