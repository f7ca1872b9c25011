// What the DME panel's gauges and their artwork share: bitmap ids and sizes, and where the knobs, the TEST
// button, the two windows and the mouse areas sit on the pictures.
#pragma once

#include "framework/dial_geometry.h"

namespace dmepanel {

enum Bitmap : std::int32_t {
    BMP_DME_FACE = 4096,       // 212 x 207, the DME head with its mode knob at MIN
    BMP_MODE_KNOB_KTS = 4352,  // 31 x 31, on the face's grey
    BMP_MODE_KNOB_OFF = 4608,  // 31 x 31, on the face's grey
    BMP_HOLD_KNOB = 4864,      // 31 x 31, the HOLD/NORM knob at HOLD; no element draws it
    BMP_TEST_PRESSED = 5120,   // 21 x 21, the TEST button held down
    BMP_AUDIO_ON = 5376,       // 31 x 31, the audio switch's knob turned right
    BMP_AUDIO_OFF = 5632,      // 31 x 31, turned left
    BMP_AUDIO_BASE = 5888,     // 31 x 31, pure black: gives the switch its size
};

inline constexpr int FACE_WIDTH = 212, FACE_HEIGHT = 207;
inline constexpr int KNOB_SIZE = 31;
inline constexpr int TEST_BUTTON_SIZE = 21;
inline constexpr int SWITCH_SIZE = 31;

// Top-left corners on the face.
inline constexpr gauge::PixelPoint TEST_BUTTON_POSITION = {171, 30};
inline constexpr gauge::PixelPoint MODE_KNOB_POSITION = {147, 154};
inline constexpr gauge::PixelPoint HOLD_KNOB_POSITION = {34, 155};

// A box of pixels, edges included.
struct PixelBox {
    int left, top, right, bottom;
};

// The near-black windows of the face, and the text boxes the host draws into them.
inline constexpr PixelBox UPPER_WINDOW = {57, 43, 155, 77};
inline constexpr PixelBox LOWER_WINDOW = {63, 105, 150, 139};
struct TextBox {
    gauge::PixelPoint position;
    std::int32_t width, height;
};
inline constexpr TextBox DISTANCE_BOX = {{71, 46}, 80, 30};
inline constexpr TextBox READOUT_BOX = {{81, 108}, 60, 30};

// Mouse areas in pixels of the face, or of the switch's picture.
struct Area {
    std::int32_t x, y, width, height;
};
inline constexpr Area MODE_AREA = {120, 150, 56, 25};  // KTS and MIN legends, upper knob
inline constexpr Area OFF_AREA = {120, 176, 56, 12};   // OFF legend, lower knob
inline constexpr Area TEST_AREA = {172, 32, 20, 20};
inline constexpr Area AUDIO_OFF_AREA = {0, 0, 16, 31};  // left half
inline constexpr Area AUDIO_ON_AREA = {17, 0, 16, 31};  // right half, reaching past the picture's edge

}  // namespace dmepanel
