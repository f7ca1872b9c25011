// The module's side of the host table: each call reads host_table afresh and calls its slot.
#pragma once

#include "host_table.h"
#include "linkage.h"

// Defined once in every module; the host writes host_table before any routine runs.
GAUGE_EXPORT gauge::ImportTable ImportTable;

namespace gauge::host {

// Neither cached nor tested: the host may write a new table at any time between calls.
inline HostPanelTable* current_table() {
    return *static_cast<HostPanelTable* volatile*>(&::ImportTable.host_table);
}

template <HostSlot slot, class Signature = HostSignature<slot>>
struct Operation;
template <HostSlot slot, class... Arguments>
struct Operation<slot, void(Arguments...)> {
    static void call(Arguments... arguments) {
        reinterpret_cast<HostCall<slot>>(current_table()->slot[static_cast<std::uint32_t>(slot)])(
            arguments...);
    }
};

// host::install_elements(root, resource_handle) and so on, one for each operation of the list.
#define GAUGE_HOST_CALL(slot, name, signature) inline constexpr auto& name = Operation<HostSlot::name>::call;
HOST_OPERATIONS(GAUGE_HOST_CALL)
#undef GAUGE_HOST_CALL

}  // namespace gauge::host
