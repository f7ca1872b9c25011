// What the airspeed indicator and its artwork share: bitmap ids, geometry, the two calibration tables and the
// speed bug's knob.
#pragma once

#include <iterator>

#include "framework/dial_geometry.h"

namespace airspeed {

enum Bitmap : std::int32_t {
    BMP_BACKGROUND = 4096,  // 299 x 299 bezel with the bug knob
    BMP_NEEDLE = 8192,      // 130 x 19, pointing along +x
    BMP_BUG = 8195,         // 133 x 25, a triangle pointing along -x toward its pivot
    BMP_FACE = 12288,       // 299 x 299 dial face
};

inline constexpr gauge::PixelPoint NEEDLE_POSITION = {150, 150};  // the dial centre on the background
inline constexpr gauge::PixelPoint NEEDLE_PIVOT = {9, 9};         // the hub centre on the needle bitmap
inline constexpr gauge::PixelPoint BUG_PIVOT = {0, 12};           // the bug turns about its left edge

// Knots; every point 120 to 124 px from NEEDLE_POSITION, clockwise with rising value. Row 0 is the needle's
// rest point, unmarked on the face.
// clang-format off
inline constexpr gauge::NonlinearityEntry airspeed_scale[] = {
    {253, 216,   0.0},
    {226, 245,  50.0},
    {192, 267,  60.0},
    {150, 272,  70.0},
    {105, 262,  80.0},
    { 67, 237,  90.0},
    { 38, 199, 100.0},
    { 29, 165, 110.0},
    { 29, 132, 120.0},
    { 39, 100, 130.0},
    { 59,  70, 140.0},
    { 84,  48, 150.0},
    {114,  32, 160.0},
    {150,  26, 170.0},
    {180,  31, 180.0},
    {210,  43, 190.0},
    {231,  59, 200.0},
    {248,  75, 210.0},
    {260,  97, 220.0},
    {270, 122, 230.0},
    {271, 145, 240.0},
    {269, 174, 250.0},
    {260, 203, 260.0},
};
// clang-format on
inline constexpr std::int32_t AIRSPEED_SCALE_ROWS = std::size(airspeed_scale);

// The bug's table is the airspeed table without its rest row: 50 to 260 knots at the same points.
inline constexpr std::int32_t BUG_SCALE_ROWS = AIRSPEED_SCALE_ROWS - 1;
inline constexpr gauge::Calibration<BUG_SCALE_ROWS> bug_scale() {
    gauge::Calibration<BUG_SCALE_ROWS> rows{};
    for (std::int32_t row = 0; row < BUG_SCALE_ROWS; ++row) rows[row] = airspeed_scale[row + 1];
    return rows;
}

inline constexpr double FASTEST_SHOWN = 260.0;
inline constexpr std::int32_t TOKEN_AIRSPEED = 61;

// The speed bug, in knots: set by the knob in steps, held to the marked part of the scale.
inline constexpr std::int32_t BUG_SLOWEST = 50;
inline constexpr std::int32_t BUG_FASTEST = 260;
inline constexpr std::int32_t BUG_STEP = 10;

// The bug knob on the background, and its two halves: the left one lowers the bug, the right one raises it.
inline constexpr gauge::PixelPoint BUG_KNOB_CENTRE = {61, 267};
inline constexpr gauge::MouseBox BUG_DOWN_BOX = {35, 255, 25, 34};
inline constexpr gauge::MouseBox BUG_UP_BOX = {60, 255, 25, 34};

}  // namespace airspeed
