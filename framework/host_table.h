// The host's table of operations as both sides see it: slot numbers and call signatures.
#pragma once

#include "boundary.h"
#include "element.h"
#include "gauge_header.h"
#include "module_var.h"
#include "mouse_rect.h"

namespace gauge {

// Modules call the operation in word N of the table. No module reads a result.
enum HostSlot : std::uint32_t {
    SLOT_QUERY_ELEMENTS = 24,
    SLOT_INSTALL_ELEMENTS = 25,
    SLOT_INITIALIZE_ELEMENTS = 26,
    SLOT_UPDATE_ELEMENTS = 27,
    SLOT_GENERATE_ELEMENTS = 28,
    SLOT_DRAW_ELEMENTS = 29,
    SLOT_KILL_ELEMENTS = 31,
    SLOT_INSTALL_MOUSE_RECTS = 32,
    SLOT_REGISTER_MOUSE_RECTS = 33,
    SLOT_UNREGISTER_MOUSE_RECTS = 34,
    SLOT_SEND_KEY_EVENT = 36,
    SLOT_REGISTER_NAMED_VAR = 37,
    SLOT_READ_TOKEN_VAR = 40,
    SLOT_UNREGISTER_NAMED_VAR = 41,
};

inline constexpr std::size_t HOST_TABLE_SLOTS = 42;

// The only type code passed to register_named_var; its meaning is the host's.
inline constexpr std::int32_t NAMED_VAR_TYPE = 19;

#pragma pack(push, 4)
struct HostPanelTable {
    void* slot[HOST_TABLE_SLOTS];
};
#pragma pack(pop)
static_assert(sizeof(HostPanelTable) == 4 * HOST_TABLE_SLOTS);

// The signature of each operation.
using QueryElements = void(GAUGE_CALL*)(ElementHeader* root);
using InstallElements = void(GAUGE_CALL*)(ElementHeader* root, ResourceHandle resource_handle);
using InitializeElements = void(GAUGE_CALL*)(ElementHeader* root);
using UpdateElements = void(GAUGE_CALL*)(ElementHeader* root);
using GenerateElements = void(GAUGE_CALL*)(ElementHeader* root, std::uint32_t phase);
using DrawElements = void(GAUGE_CALL*)(ElementHeader* root);
using KillElements = void(GAUGE_CALL*)(ElementHeader* root);
using InstallMouseRects = void(GAUGE_CALL*)(const MouseRect* list, GaugeHeader* gauge, void* size_ref);
using RegisterMouseRects = void(GAUGE_CALL*)(const MouseRect* list, GaugeHeader* gauge);
using UnregisterMouseRects = void(GAUGE_CALL*)(const MouseRect* list, GaugeHeader* gauge);
using SendKeyEvent = void(GAUGE_CALL*)(std::uint32_t event_id, std::uint32_t value);
using RegisterNamedVar = void(GAUGE_CALL*)(std::int32_t* cell, std::int32_t type_code, const char* name);
using ReadTokenVar = void(GAUGE_CALL*)(ModuleVar* var);
using UnregisterNamedVar = void(GAUGE_CALL*)(const char* name);

}  // namespace gauge
