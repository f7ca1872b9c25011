// The header every element record starts with, element kinds and draw flags.
#pragma once

#include "boundary.h"
#include "dial_geometry.h"
#include "failure.h"

namespace gauge {

struct GaugeHeader;

enum ElementKind : std::int32_t {
    ELEMENT_STATIC = 0,
    ELEMENT_NEEDLE = 1,
    ELEMENT_STRING = 2,
    ELEMENT_ICON = 4,
    ELEMENT_MOVING = 5,
};

// Bits of draw_flags. Gauge code changes only DRAW_HIDDEN; the others are passed to the host.
enum DrawFlag : std::uint32_t {
    DRAW_TRANSPARENT = 0x1,  // pure black pixels of the bitmap are left out
    DRAW_ERASE = 0x2,
    DRAW_BRIGHT = 0x4,  // the lit member of a lighting pair
    DRAW_BIT14 = 0x4000,
    DRAW_HIDDEN = 0x40000000,  // not drawn; the elements after it are drawn all the same
};

// Bitmap id of elements that draw no bitmap (the text strings).
inline constexpr std::int32_t NO_BITMAP = -1;

#pragma pack(push, 4)
struct ElementHeader {
    std::int32_t kind;                    // ElementKind
    std::int32_t bitmap_id;               // resource id of the element's bitmap, or NO_BITMAP
    PixelPoint position;                  // needle: the point it turns about; others: top-left corner
    PixelPoint previous_position;         // host-owned
    PixelPoint pivot;                     // needle: the bitmap point that stays on position; others 0, 0
    GaugeHeader* gauge;                   // the owning gauge
    ElementHeader* previous_element;      // host-owned
    ElementHeader* const* next_elements;  // null-terminated array of followers, or null for a leaf
    const FailureRecord* failures;        // failure list, or null
    std::uint32_t draw_flags;             // DrawFlag bits
    std::uint32_t instrument_flags;       // 0
    std::uint32_t reserved;               // 0
};
#pragma pack(pop)
static_assert(sizeof(ElementHeader) == 60);
static_assert(offsetof(ElementHeader, kind) == 0);
static_assert(offsetof(ElementHeader, bitmap_id) == 4);
static_assert(offsetof(ElementHeader, position) == 8);
static_assert(offsetof(ElementHeader, previous_position) == 16);
static_assert(offsetof(ElementHeader, pivot) == 24);
static_assert(offsetof(ElementHeader, gauge) == 32);
static_assert(offsetof(ElementHeader, previous_element) == 36);
static_assert(offsetof(ElementHeader, next_elements) == 40);
static_assert(offsetof(ElementHeader, failures) == 44);
static_assert(offsetof(ElementHeader, draw_flags) == 48);
static_assert(offsetof(ElementHeader, instrument_flags) == 52);
static_assert(offsetof(ElementHeader, reserved) == 56);

}  // namespace gauge
