// A picture the gauge shows or hides as a whole.
#pragma once

#include "element.h"
#include "module_var.h"

namespace gauge {

#pragma pack(push, 4)
// HostWords words of host work area end the record: four in version 610 (132 bytes), five in 700 (136).
template <std::size_t HostWords>
struct BasicIconElement {
    ElementHeader header;                // kind ELEMENT_ICON
    ModuleVar source_var;                // token_id 0 on every icon of ours
    UpdateCallback update_callback;      // null on every icon of ours
    std::uint32_t zero_words[4];         // 0
    std::int32_t icon_mode;              // host-interpreted code
    std::int32_t image_count;            // host-interpreted picture count
    std::uint32_t host_work[HostWords];  // 0 in the module; host-owned
};
#pragma pack(pop)

using IconElement = BasicIconElement<4>;     // version 610
using IconElement700 = BasicIconElement<5>;  // version 700
static_assert(sizeof(IconElement) == 132);
static_assert(sizeof(IconElement700) == 136);
static_assert(offsetof(IconElement, source_var) == 60);
static_assert(offsetof(IconElement, update_callback) == 88);
static_assert(offsetof(IconElement, zero_words) == 92);
static_assert(offsetof(IconElement, icon_mode) == 108);
static_assert(offsetof(IconElement, image_count) == 112);
static_assert(offsetof(IconElement, host_work) == 116);
static_assert(offsetof(IconElement700, host_work) == 116);

}  // namespace gauge
