// What the outside air temperature gauge and its artwork share: bitmap ids, geometry, the calibration.
#pragma once

#include <iterator>

#include "framework/dial_geometry.h"

namespace airtemp {

enum Bitmap : std::int32_t {
    BMP_BACKGROUND = 4096,  // 255 x 255 bezel
    BMP_NEEDLE = 8192,      // 105 x 23, pointing along +x
    BMP_FACE = 12288,       // 255 x 255 dial face
};

inline constexpr gauge::PixelPoint NEEDLE_POSITION = {126, 127};  // the dial centre on the background
inline constexpr gauge::PixelPoint NEEDLE_PIVOT = {11, 11};       // the hub centre on the needle bitmap

// Degrees Celsius; every point about 106 px from NEEDLE_POSITION, clockwise with rising value.
// clang-format off
inline constexpr gauge::NonlinearityEntry temperature_scale[] = {
    { 38, 186, -60.0},
    { 21, 144, -50.0},
    { 24,  98, -40.0},
    { 41,  64, -30.0},
    { 67,  39, -20.0},
    {110,  22, -10.0},
    {154,  24,   0.0},
    {184,  37,  10.0},
    {206,  57,  20.0},
    {224,  85,  30.0},
    {232, 117,  40.0},
    {229, 151,  50.0},
    {217, 183,  60.0},
};
// clang-format on
inline constexpr std::int32_t TEMPERATURE_SCALE_ROWS = std::size(temperature_scale);

inline constexpr double COLDEST_SHOWN = -60.0;
inline constexpr double WARMEST_SHOWN = 60.0;
// Token 350 arrives in units of 256 degrees Celsius: the host value times 256 is the temperature.
inline constexpr double HOST_UNITS_PER_DEGREE = 256.0;
inline constexpr std::int32_t TOKEN_OUTSIDE_AIR = 350;

}  // namespace airtemp
