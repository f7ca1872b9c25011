// A picture as the modules ship it: palette indices, one byte a pixel, and the palette they index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "palette.h"

namespace artwork {

struct IndexedImage {
    int width = 0;
    int height = 0;
    Palette palette{};
    std::vector<std::uint8_t> indices;  // width * height, top row first

    std::uint8_t index_at(int x, int y) const { return indices[static_cast<std::size_t>(y) * width + x]; }
    Rgb colour_at(int x, int y) const { return palette[index_at(x, y)]; }
};

}  // namespace artwork
