// A picture the host shifts inside its place by two values, one per axis. Each value comes from its own
// update callback, called with its own variable; the host holds it to the axis's range.
#pragma once

#include "element.h"
#include "module_var.h"

namespace gauge {

#pragma pack(push, 4)
struct MovingImageElement {
    ElementHeader header;              // kind ELEMENT_MOVING
    ModuleVar source_var_x;            // the horizontal value's variable
    UpdateCallback update_callback_x;  // returns the horizontal value
    double min_x;                      // range of the horizontal value
    double max_x;
    std::uint32_t zero_word_x;         // 0
    ModuleVar source_var_y;            // the vertical value's variable
    UpdateCallback update_callback_y;  // returns the vertical value
    double min_y;                      // range of the vertical value
    double max_y;
    std::uint32_t zero_word_y;    // 0
    std::uint32_t host_work[20];  // 0 in the module; host-owned
};
#pragma pack(pop)
static_assert(sizeof(MovingImageElement) == 244);
static_assert(alignof(MovingImageElement) == 4, "doubles sit on 4-byte boundaries, with no gap before them");
static_assert(offsetof(MovingImageElement, header) == 0);
static_assert(offsetof(MovingImageElement, source_var_x) == 60);
static_assert(offsetof(MovingImageElement, update_callback_x) == 88);
static_assert(offsetof(MovingImageElement, min_x) == 92);
static_assert(offsetof(MovingImageElement, max_x) == 100);
static_assert(offsetof(MovingImageElement, zero_word_x) == 108);
static_assert(offsetof(MovingImageElement, source_var_y) == 112);
static_assert(offsetof(MovingImageElement, update_callback_y) == 140);
static_assert(offsetof(MovingImageElement, min_y) == 144);
static_assert(offsetof(MovingImageElement, max_y) == 152);
static_assert(offsetof(MovingImageElement, zero_word_y) == 160);
static_assert(offsetof(MovingImageElement, host_work) == 164);

}  // namespace gauge
