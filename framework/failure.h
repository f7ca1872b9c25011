// Failure lists: which host failures act on an element, and how.
#pragma once

#include "boundary.h"

namespace gauge {

#pragma pack(push, 4)
// One row of a failure list; a row whose key is 0 ends the list. Key and action mean something to the
// host alone.
struct FailureRecord {
    std::int32_t key;
    std::int32_t action;
    std::int32_t reserved;  // 0
};
#pragma pack(pop)
static_assert(sizeof(FailureRecord) == 12);
static_assert(offsetof(FailureRecord, action) == 4);

}  // namespace gauge
