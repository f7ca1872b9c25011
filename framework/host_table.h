// The host's table of operations as both sides see it: one list of slot, name and signature, from which the
// modules' calls (host_calls.h) and the host stand-in's entries are made.
#pragma once

#include <type_traits>

#include "boundary.h"
#include "element.h"
#include "gauge_header.h"
#include "module_var.h"
#include "mouse_rect.h"

namespace gauge {

// slot, name, signature. Modules call the operation in word `slot` of the table; no module reads a result.
#define HOST_OPERATIONS(X)                                                                         \
    X(24, query_elements, void(ElementHeader * root))                                              \
    X(25, install_elements, void(ElementHeader * root, ResourceHandle resource_handle))            \
    X(26, initialize_elements, void(ElementHeader * root))                                         \
    X(27, update_elements, void(ElementHeader * root))                                             \
    X(28, generate_elements, void(ElementHeader * root, std::uint32_t phase))                      \
    X(29, draw_elements, void(ElementHeader * root))                                               \
    X(31, kill_elements, void(ElementHeader * root))                                               \
    X(32, install_mouse_rects, void(const MouseRect* list, GaugeHeader* gauge, void* size_ref))    \
    X(33, register_mouse_rects, void(const MouseRect* list, GaugeHeader* gauge))                   \
    X(34, unregister_mouse_rects, void(const MouseRect* list, GaugeHeader* gauge))                 \
    X(36, send_key_event, void(std::uint32_t event_id, std::uint32_t value))                       \
    X(37, register_named_var, void(std::int32_t * cell, std::int32_t type_code, const char* name)) \
    X(40, read_token_var, void(ModuleVar * var))                                                   \
    X(41, unregister_named_var, void(const char* name))

enum class HostSlot : std::uint32_t {
#define GAUGE_HOST_SLOT(slot, name, signature) name = slot,
    HOST_OPERATIONS(GAUGE_HOST_SLOT)
#undef GAUGE_HOST_SLOT
};

inline constexpr std::size_t HOST_TABLE_SLOTS = 42;

// The slots in the order listed; the list must ascend without repeats and fit the table.
inline constexpr HostSlot HOST_SLOTS[] = {
#define GAUGE_HOST_SLOT_ENTRY(slot, name, signature) HostSlot::name,
    HOST_OPERATIONS(GAUGE_HOST_SLOT_ENTRY)
#undef GAUGE_HOST_SLOT_ENTRY
};
inline constexpr std::size_t HOST_OPERATION_COUNT = sizeof HOST_SLOTS / sizeof HOST_SLOTS[0];
constexpr bool host_slots_ascend() {
    for (std::size_t i = 1; i < HOST_OPERATION_COUNT; ++i)
        if (HOST_SLOTS[i - 1] >= HOST_SLOTS[i]) return false;
    return static_cast<std::size_t>(HOST_SLOTS[HOST_OPERATION_COUNT - 1]) < HOST_TABLE_SLOTS;
}
static_assert(host_slots_ascend(), "host slots ascend, each once, inside the table");
static_assert(HOST_OPERATION_COUNT == 14);

// The name of an operation, as messages and the host stand-in's call log give it.
constexpr const char* host_operation_name(HostSlot slot) {
    switch (slot) {
#define GAUGE_HOST_NAME(slot, name, signature) \
    case HostSlot::name:                       \
        return #name;
        HOST_OPERATIONS(GAUGE_HOST_NAME)
#undef GAUGE_HOST_NAME
    }
    return nullptr;
}

// The signature of each operation: HostSignature<HostSlot::install_elements> is
// void(ElementHeader*, ResourceHandle); HostCall<...> is the pointer type the table holds for it.
template <HostSlot slot>
struct HostOperationTraits;
#define GAUGE_HOST_TRAITS(slot, name, signature) \
    template <>                                  \
    struct HostOperationTraits<HostSlot::name> { \
        using Signature = signature;             \
    };
HOST_OPERATIONS(GAUGE_HOST_TRAITS)
#undef GAUGE_HOST_TRAITS

template <HostSlot slot>
using HostSignature = typename HostOperationTraits<slot>::Signature;

template <class Signature>
struct BoundaryPointer;
template <class Result, class... Arguments>
struct BoundaryPointer<Result(Arguments...)> {
    using type = Result(GAUGE_CALL*)(Arguments...);
};
template <HostSlot slot>
using HostCall = typename BoundaryPointer<HostSignature<slot>>::type;

// The only type code passed to register_named_var; its meaning is the host's.
inline constexpr std::int32_t NAMED_VAR_TYPE = 19;

#pragma pack(push, 4)
struct HostPanelTable {
    void* slot[HOST_TABLE_SLOTS];
};
#pragma pack(pop)
static_assert(sizeof(HostPanelTable) == 4 * HOST_TABLE_SLOTS);

}  // namespace gauge
