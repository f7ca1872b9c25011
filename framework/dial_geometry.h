// Points on a gauge's pictures and the calibration rows that tie a needle's values to them. Plain data,
// laid out alike in every build, so that the artwork generator places scale marks from the very rows the
// gauges hand to the host.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace gauge {

// A pair of pixel coordinates as the records store them.
struct PixelPoint {
    std::int32_t x;
    std::int32_t y;
};
static_assert(sizeof(PixelPoint) == 8);

// An area of a gauge's background, as a mouse rectangle names it.
struct MouseBox {
    std::int32_t x;  // left edge, pixels of the background bitmap
    std::int32_t y;  // top edge
    std::int32_t width;
    std::int32_t height;
};
static_assert(sizeof(MouseBox) == 16);

#pragma pack(push, 4)
// One calibration row: the background point the needle points at when it shows `value`. The host derives
// the angle from (x, y) and the needle's position; rows ascend in value.
struct NonlinearityEntry {
    std::int32_t x;
    std::int32_t y;
    double value;
    std::int32_t degrees;   // 0
    std::int32_t reserved;  // 0
};
#pragma pack(pop)
static_assert(sizeof(NonlinearityEntry) == 24);
static_assert(offsetof(NonlinearityEntry, x) == 0);
static_assert(offsetof(NonlinearityEntry, y) == 4);
static_assert(offsetof(NonlinearityEntry, value) == 8);
static_assert(offsetof(NonlinearityEntry, degrees) == 16);
static_assert(offsetof(NonlinearityEntry, reserved) == 20);

// A needle's own copy of a calibration table: the two needles of a lighting pair each get one.
template <std::size_t Rows>
using Calibration = std::array<NonlinearityEntry, Rows>;

}  // namespace gauge
