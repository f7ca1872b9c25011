// A host variable as the host hands it to an element or to read_token_var.
#pragma once

#include "boundary.h"

namespace gauge {

#pragma pack(push, 4)
struct ModuleVar {
    std::int32_t token_id;  // number of the host variable to read; 0 = none
    std::int32_t var_ptr;   // host-owned
    std::int32_t var_type;  // host-owned
    double value;           // current value; the host stores the variable here, callbacks may rewrite it
    double old_value;       // host-owned
};
#pragma pack(pop)
static_assert(sizeof(ModuleVar) == 28);
static_assert(offsetof(ModuleVar, token_id) == 0);
static_assert(offsetof(ModuleVar, var_ptr) == 4);
static_assert(offsetof(ModuleVar, var_type) == 8);
static_assert(offsetof(ModuleVar, value) == 12);
static_assert(offsetof(ModuleVar, old_value) == 20);

// Turns the host's value into the number an element shows; may rewrite `value`.
using UpdateCallback = double(GAUGE_CALL*)(ModuleVar* var);

}  // namespace gauge
