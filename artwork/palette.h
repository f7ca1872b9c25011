// Colours and the panel palette: the one 256-entry palette most bitmaps of the dial gauges share.
#pragma once

#include <array>
#include <cstdint>

#include "artwork/bitmap.h"

namespace artwork {

// The colours and pictures are those the host stand-in reads back.
using Rgb = standin::Rgb;

using Palette = std::array<Rgb, 256>;

constexpr Rgb grey(int level) {
    const auto byte = static_cast<std::uint8_t>(level);
    return {byte, byte, byte};
}

inline constexpr Rgb BLACK = grey(0);  // left out when the host draws with DRAW_TRANSPARENT
inline constexpr Rgb WHITE = grey(255);

// Colours the artwork of the panel names exactly; each has an entry of its own in the panel palette.
// (8,8,8), (16,16,16) and white are entries of the grey ramp.
inline constexpr Rgb NAMED_COLOURS[] = {
    grey(7),        // radar weather field
    grey(24),       // dark instrument fronts
    grey(32),       // dial faces, knob faces
    grey(48),       // DME bezel
    grey(56),       // radar face, pressed-button edge
    grey(65),       // needle hubs
    grey(73),       // bezel rings, DME plate
    grey(178),      // needle edges, light end
    grey(210),      // DME outline
    grey(211),      // needle edges, bright end
    grey(235),      // radar border
    {252, 60, 60},  // speed bug and bug knob
    {255, 0, 0},    // airspeed red line
    {189, 45, 45},  // pressed TEST button
    {68, 88, 36},   // radar glass
    {51, 66, 27},   // radar glass, first darker band
    {34, 44, 18},   // radar glass, second darker band
    {17, 22, 9},    // radar glass, edge band
};

// Where each part of the panel palette starts. Entries 233 to 255 hold only colours the dial pictures do
// not need (the vertical speed background's palette blacks them out).
enum PaletteSection : int {
    GREY_RAMP = 0,     // 32 greys, (0,0,0) to (255,255,255) in even steps
    NAMED = 32,        // NAMED_COLOURS, in order
    HALF_GREYS = 50,   // the greys halfway between successive ramp entries
    COLOUR_CUBE = 81,  // red, green and blue at 0, 64, 128, 191, 255, greys left out
    RED_SHADES = 201,  // each red of NAMED_COLOURS toward the face grey and toward white
    WEATHER = 233,     // dark green through green and yellow to red
    PALETTE_END = 256,
};

const Palette& panel_palette();

// The panel palette with the entries from WEATHER on set to pure black: the vertical speed background's
// palette. Pictures drawn with it keep to the entries below WEATHER, and entry 0 stays the see-through one.
const Palette& panel_palette_without_weather();

// Greys alone, in falling order: entry i is grey(254 - i), so pure black, the see-through colour, is entry
// FALLING_GREYS_BLACK, and the last entry is white. The vertical speed needle's palette.
inline constexpr int FALLING_GREYS_BLACK = 254;
const Palette& falling_grey_palette();

}  // namespace artwork
