// What the vertical speed indicator and its artwork share: bitmap ids, geometry, the calibration table.
#pragma once

#include <bit>
#include <cstdint>
#include <iterator>

#include "framework/dial_geometry.h"

namespace vertspeed {

enum Bitmap : std::int32_t {
    BMP_BACKGROUND = 4096,  // 147 x 147, the whole instrument
    BMP_FACE = 8192,        // 147 x 147 dial face
    BMP_NEEDLE = 12288,     // 60 x 13, pointing along +x, with a palette of its own
};

inline constexpr gauge::PixelPoint NEEDLE_POSITION = {73, 73};  // the dial centre on the background
inline constexpr gauge::PixelPoint NEEDLE_PIVOT = {6, 6};       // the hub centre on the needle bitmap

// Feet per minute; every point 59 to 62 px from NEEDLE_POSITION, clockwise with rising value. Zero is at
// 9 o'clock, climb over the top, descent underneath.
// clang-format off
inline constexpr gauge::NonlinearityEntry vertical_speed_scale[] = {
    {133,  80, -6000.0},
    {130,  92, -5000.0},
    {120, 110, -4000.0},
    {110, 119, -3500.0},
    { 98, 127, -3000.0},
    { 82, 131, -2500.0},
    { 67, 132, -2000.0},
    { 47, 126, -1500.0},
    { 28, 112, -1000.0},
    { 20, 102,  -700.0},
    { 15,  94,  -500.0},
    { 13,  85,  -300.0},
    { 12,  76,  -100.0},
    { 11,  71,     0.0},
    { 12,  67,   100.0},
    { 14,  58,   300.0},
    { 17,  50,   500.0},
    { 21,  42,   700.0},
    { 28,  31,  1000.0},
    { 47,  17,  1500.0},
    { 67,  12,  2000.0},
    { 83,  12,  2500.0},
    { 98,  16,  3000.0},
    {110,  23,  3500.0},
    {120,  33,  4000.0},
    {130,  50,  5000.0},
    {133,  63,  6000.0},
};
// clang-format on
inline constexpr std::int32_t VERTICAL_SPEED_SCALE_ROWS = std::size(vertical_speed_scale);

inline constexpr double FASTEST_DESCENT_SHOWN = -6000.0;
inline constexpr double FASTEST_CLIMB_SHOWN = 6000.0;
// Token 65 arrives in 1/256 metre per second: 256 x 0.3048 / 60 of them make one foot per minute.
inline constexpr double HOST_UNITS_PER_FOOT_PER_MINUTE = 1.30048;
static_assert(std::bit_cast<std::uint64_t>(HOST_UNITS_PER_FOOT_PER_MINUTE) == 0x3FF4CEC41DD1A21F);
inline constexpr std::int32_t TOKEN_VERTICAL_SPEED = 65;

}  // namespace vertspeed
