// The two records a module exports by name, and the module-wide routines.
#pragma once

#include "boundary.h"
#include "gauge_header.h"
#include "host_table.h"

namespace gauge {

using ModuleRoutine = void(GAUGE_CALL*)();

inline constexpr std::int32_t LINKAGE_MODULE_ID = 19;
inline constexpr std::int32_t IMPORT_TABLE_ID = 15;

#pragma pack(push, 4)
// Exported as "Linkage": the module's gauges, in the order the module lists them.
template <std::size_t GaugeCount>
struct Linkage {
    std::int32_t module_id;                    // LINKAGE_MODULE_ID
    ModuleRoutine module_init;                 // called once after the host writes host_table
    ModuleRoutine module_deinit;               // called at unload
    std::uint32_t zero_words[3];               // 0
    GaugeHeader* gauge_table[GaugeCount + 1];  // the gauges, then a null word
};

// Exported as "ImportTable": the host writes the address of its table into host_table.
struct ImportTable {
    std::int32_t import_id;      // IMPORT_TABLE_ID
    HostPanelTable* host_table;  // 0 in the module; written by the host before any routine runs
    std::uint32_t end_entry[2];  // 0, 0: ends the list
};
#pragma pack(pop)
static_assert(sizeof(ImportTable) == 16);
static_assert(offsetof(ImportTable, host_table) == 4);
static_assert(offsetof(ImportTable, end_entry) == 8);
static_assert(offsetof(Linkage<1>, module_init) == 4);
static_assert(offsetof(Linkage<1>, module_deinit) == 8);
static_assert(offsetof(Linkage<1>, zero_words) == 12);
static_assert(offsetof(Linkage<1>, gauge_table) == 24);
static_assert(sizeof(Linkage<1>) == 32);
static_assert(sizeof(Linkage<4>) == 44);

// Offset of gauge_table, for readers that do not know how many gauges a module has.
inline constexpr std::size_t LINKAGE_GAUGE_TABLE_OFFSET = offsetof(Linkage<1>, gauge_table);

// Empty; every module's Linkage names them.
void GAUGE_CALL module_init();
void GAUGE_CALL module_deinit();

}  // namespace gauge
