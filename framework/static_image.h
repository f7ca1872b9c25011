// A fixed picture: the root of every element tree.
#pragma once

#include "element.h"

namespace gauge {

#pragma pack(push, 4)
// HostWords words follow host_image: four in version 610 (80 bytes), eight in version 700 (96 bytes).
template <std::size_t HostWords>
struct BasicStaticImageElement {
    ElementHeader header;  // kind ELEMENT_STATIC
    void* host_image;      // 0 in the module; install_elements stores the host's picture record
    std::uint32_t host_words[HostWords];  // 0 in the module; host-owned
};
#pragma pack(pop)

using StaticImageElement = BasicStaticImageElement<4>;     // version 610
using StaticImageElement700 = BasicStaticImageElement<8>;  // version 700
static_assert(sizeof(StaticImageElement) == 80);
static_assert(sizeof(StaticImageElement700) == 96);
static_assert(offsetof(StaticImageElement, host_image) == 60);
static_assert(offsetof(StaticImageElement700, host_image) == 60);

// What a version-610 gauge passes to install_mouse_rects: the host's picture record, 4 bytes in.
inline void* size_ref_of(const StaticImageElement& root) {
    return static_cast<std::byte*>(root.host_image) + 4;
}

}  // namespace gauge
