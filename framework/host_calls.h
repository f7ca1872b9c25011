// The module's side of the host table: each call reads host_table afresh and calls its slot.
#pragma once

#include "host_table.h"
#include "linkage.h"

// Defined once in every module; the host writes host_table before any routine runs.
GAUGE_EXPORT gauge::ImportTable ImportTable;

namespace gauge::host {

// Neither cached nor tested: the host may write a new table at any time between calls.
template <class Operation>
Operation operation(HostSlot slot) {
    HostPanelTable* table = *static_cast<HostPanelTable* volatile*>(&::ImportTable.host_table);
    return reinterpret_cast<Operation>(table->slot[slot]);
}

inline void query_elements(ElementHeader* root) {
    operation<QueryElements>(SLOT_QUERY_ELEMENTS)(root);
}
inline void install_elements(ElementHeader* root, ResourceHandle resource_handle) {
    operation<InstallElements>(SLOT_INSTALL_ELEMENTS)(root, resource_handle);
}
inline void initialize_elements(ElementHeader* root) {
    operation<InitializeElements>(SLOT_INITIALIZE_ELEMENTS)(root);
}
inline void update_elements(ElementHeader* root) {
    operation<UpdateElements>(SLOT_UPDATE_ELEMENTS)(root);
}
inline void generate_elements(ElementHeader* root, std::uint32_t phase) {
    operation<GenerateElements>(SLOT_GENERATE_ELEMENTS)(root, phase);
}
inline void draw_elements(ElementHeader* root) {
    operation<DrawElements>(SLOT_DRAW_ELEMENTS)(root);
}
inline void kill_elements(ElementHeader* root) {
    operation<KillElements>(SLOT_KILL_ELEMENTS)(root);
}
inline void install_mouse_rects(const MouseRect* list, GaugeHeader* gauge, void* size_ref) {
    operation<InstallMouseRects>(SLOT_INSTALL_MOUSE_RECTS)(list, gauge, size_ref);
}
inline void register_mouse_rects(const MouseRect* list, GaugeHeader* gauge) {
    operation<RegisterMouseRects>(SLOT_REGISTER_MOUSE_RECTS)(list, gauge);
}
inline void unregister_mouse_rects(const MouseRect* list, GaugeHeader* gauge) {
    operation<UnregisterMouseRects>(SLOT_UNREGISTER_MOUSE_RECTS)(list, gauge);
}
inline void send_key_event(std::uint32_t event_id, std::uint32_t value) {
    operation<SendKeyEvent>(SLOT_SEND_KEY_EVENT)(event_id, value);
}
inline void register_named_var(std::int32_t* cell, std::int32_t type_code, const char* name) {
    operation<RegisterNamedVar>(SLOT_REGISTER_NAMED_VAR)(cell, type_code, name);
}
inline void read_token_var(ModuleVar* var) {
    operation<ReadTokenVar>(SLOT_READ_TOKEN_VAR)(var);
}
inline void unregister_named_var(const char* name) {
    operation<UnregisterNamedVar>(SLOT_UNREGISTER_NAMED_VAR)(name);
}

}  // namespace gauge::host
