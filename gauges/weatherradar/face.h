// What the weather radar gauge and its artwork share: the bitmap ids, their sizes and where each sits on
// the face.
#pragma once

#include "framework/dial_geometry.h"

namespace weatherradar {

enum Bitmap : std::int32_t {
    BMP_BACKGROUND = 4096,     // the whole face of the unit
    BMP_WEATHER = 8195,        // the weather, seen through the screen
    BMP_SCREEN_COVER = 12288,  // the middle of the face with the screen blank
    BMP_OFF_PRESSED = 12291,   // the OFF button pushed in
};

struct BitmapSize {
    std::int32_t width;
    std::int32_t height;
};

inline constexpr BitmapSize BACKGROUND_SIZE = {500, 306};
inline constexpr BitmapSize WEATHER_SIZE = {366, 1200};
inline constexpr BitmapSize SCREEN_COVER_SIZE = {371, 306};
inline constexpr BitmapSize OFF_PRESSED_SIZE = {42, 32};

// Top-left corners on the face.
inline constexpr gauge::PixelPoint WEATHER_POSITION = {80, 21};
inline constexpr gauge::PixelPoint SCREEN_COVER_POSITION = {64, 0};
inline constexpr gauge::PixelPoint OFF_PRESSED_POSITION = {10, 46};

}  // namespace weatherradar
