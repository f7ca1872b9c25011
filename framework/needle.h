// A rotating needle and the calibration rows that place it.
#pragma once

#include "dial_geometry.h"
#include "element.h"
#include "module_var.h"

namespace gauge {

#pragma pack(push, 4)
struct NeedleElement {
    ElementHeader header;                   // kind ELEMENT_NEEDLE
    ModuleVar source_var;                   // refreshed from its token before update_callback runs
    UpdateCallback update_callback;         // or null
    std::uint32_t zero_words[3];            // 0
    std::int32_t aux_pair[2];               // passed to the host unchanged
    const NonlinearityEntry* nonlinearity;  // calibration table
    std::int32_t nonlinearity_count;        // rows in the table
    std::int32_t needle_option;             // 0
    std::uint32_t host_work[25];            // 0 in the module; host-owned
};
#pragma pack(pop)
static_assert(sizeof(NeedleElement) == 224);
static_assert(offsetof(NeedleElement, source_var) == 60);
static_assert(offsetof(NeedleElement, update_callback) == 88);
static_assert(offsetof(NeedleElement, zero_words) == 92);
static_assert(offsetof(NeedleElement, aux_pair) == 104);
static_assert(offsetof(NeedleElement, nonlinearity) == 112);
static_assert(offsetof(NeedleElement, nonlinearity_count) == 116);
static_assert(offsetof(NeedleElement, needle_option) == 120);
static_assert(offsetof(NeedleElement, host_work) == 124);

}  // namespace gauge
