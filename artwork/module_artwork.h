// What the generator knows of one module: how to draw its bitmaps, and how they sit together on the panel.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "artwork/dial_types.h"
#include "artwork/indexed_image.h"

namespace artwork {

struct Picture {
    std::int32_t id;  // resource id, and the file name <id>.bmp
    IndexedImage image;
};

// A needle as the host draws it: its bitmap turned about `pivot`, which stays on `position` of the
// background, so that it points at a calibration row.
struct NeedleView {
    std::int32_t bitmap_id;
    PixelPoint position;
    PixelPoint pivot;
    std::span<const ScaleRow> rows;
};

struct ModuleArtwork {
    std::string_view name;
    std::vector<Picture> (*draw)();
    std::span<const std::int32_t> dial_layers;  // for previews: the pictures under the needles, in order
    std::span<const NeedleView> needles;
};

// Every module of the build; each defines `const ModuleArtwork <module>_artwork` in
// gauges/<module>/artwork.cpp, and the build lists them (all_modules.cpp, written from the module list). Each
// is defined `extern const` so that the list can reach it.
std::span<const ModuleArtwork* const> all_modules();

}  // namespace artwork
