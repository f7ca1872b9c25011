/*
 * Maps a Cairo ARGB32 picture onto a fixed palette, one 8-bit index per pixel, stored row after
 * row. Fully transparent pixels take the first pure black entry. Every other pixel takes the
 * non-black entry nearest by weighted squared distance. Results are cached per 32-bit pixel word,
 * so each distinct colour is matched once.
 */
#include "artwork/quantise.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <unordered_map>

namespace artwork {
namespace {

// Green weighs most and blue least, roughly as the eye does.
int distance(Rgb a, Rgb b) {
    const int red = a.red - b.red;
    const int green = a.green - b.green;
    const int blue = a.blue - b.blue;
    // Each squared channel difference is weighted 2, 4 and 3. For example, red off by 10 and blue
    // off by 5 give 2*100 + 3*25 = 275. The largest result, 9*255*255 = 585225, fits an int.
    return 2 * red * red + 4 * green * green + 3 * blue * blue;
}

// The first pure black entry, or -1 when the palette has none.
int transparent_entry(const Palette& palette) {
    const auto black = std::find(palette.begin(), palette.end(), BLACK);
    return black == palette.end() ? -1 : static_cast<int>(black - palette.begin());
}

}  // namespace

std::uint8_t nearest_visible_entry(const Palette& palette, Rgb colour) {
    int best = -1;
    int best_distance = std::numeric_limits<int>::max();
    for (int entry = 0; entry < static_cast<int>(palette.size()); ++entry) {
        // Black is skipped even when it is nearest, so a visible pixel never maps to the left-out
        // colour.
        if (palette[entry] == BLACK) continue;
        const int d = distance(palette[entry], colour);
        // Strict less-than keeps the earlier entry on a tie.
        if (d < best_distance) {
            best = entry;
            best_distance = d;
        }
    }
    // An empty palette, or one holding only black, leaves best at -1.
    if (best < 0) throw std::invalid_argument("palette has no entry but black");
    return static_cast<std::uint8_t>(best);
}

IndexedImage quantise(cairo_surface_t* surface, const Palette& palette) {
    if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
        throw std::invalid_argument("quantise needs an ARGB32 surface");
    cairo_surface_flush(surface);
    IndexedImage image;
    image.width = cairo_image_surface_get_width(surface);
    image.height = cairo_image_surface_get_height(surface);
    image.bits_per_pixel = 8;
    image.palette = palette;
    // Indices have no row padding, unlike the surface, whose rows are stride bytes apart.
    image.indices.resize(static_cast<std::size_t>(image.width) * image.height);

    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int transparent = transparent_entry(palette);
    std::unordered_map<std::uint32_t, std::uint8_t> known;  // a picture has few distinct colours
    for (int y = 0; y < image.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < image.width; ++x) {
            // Premultiplied alpha: the colour channels are already the pixel composited over black.
            const std::uint32_t pixel = row[x];
            std::uint8_t& index = image.indices[static_cast<std::size_t>(y) * image.width + x];
            // Only alpha 0 goes to black. A partly transparent edge pixel keeps its darkened
            // colour and maps to a visible entry.
            if ((pixel >> 24) == 0) {
                if (transparent < 0)
                    throw std::invalid_argument(
                        "picture has see-through pixels but its palette has no black");
                index = static_cast<std::uint8_t>(transparent);
                continue;
            }
            // The key is the whole word, alpha included.
            const auto found = known.find(pixel);
            if (found != known.end()) {
                index = found->second;
                continue;
            }
            const Rgb colour = {static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8),
                                static_cast<std::uint8_t>(pixel)};
            index = nearest_visible_entry(palette, colour);
            known.emplace(pixel, index);
        }
    }
    return image;
}

}  // namespace artwork
