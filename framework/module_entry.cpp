// What every module has besides its gauges: the import table, the empty module routines and the
// DLL entry point. None of them runs any code at load but the entry point returning TRUE.
//
// The browser build links all modules into one program: there each module keeps its own import table
// (GAUGE_TABLE_ONLY, compiled once a module) and the routines, the same in every module, are compiled once
// for all of them (GAUGE_ROUTINES_ONLY).
#include "host_calls.h"
#include "linkage.h"

#if !defined(GAUGE_ROUTINES_ONLY)
constinit gauge::ImportTable ImportTable = {
    .import_id = gauge::IMPORT_TABLE_ID,
    .host_table = nullptr,
    .end_entry = {0, 0},
};
#endif

#if !defined(GAUGE_TABLE_ONLY)
namespace gauge {

void GAUGE_CALL module_init() {}
void GAUGE_CALL module_deinit() {}

}  // namespace gauge

// The linker names this as the entry point of the Windows module; the host stand-in finds it by name in
// the Linux build. TRUE for every reason, and nothing else.
#if defined(_WIN32)
extern "C" int GAUGE_CALL DllEntryPoint(void*, std::uint32_t, void*) {
    return 1;
}
#else
GAUGE_EXPORT int GAUGE_CALL DllEntryPoint(void*, std::uint32_t, void*) {
    return 1;
}
#endif
#endif
