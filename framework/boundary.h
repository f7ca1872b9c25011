// How code crosses between a module and the host: one calling convention, 32-bit words, packed records.
#pragma once

#include <cstddef>
#include <cstdint>

// Everything the host calls, and everything the host offers, uses the Win32 stdcall convention. WebAssembly
// has one calling convention only, so the browser build names none.
#if defined(__EMSCRIPTEN__)
#define GAUGE_CALL
#else
#define GAUGE_CALL __attribute__((stdcall))
#endif

// Records the host finds by name in a module.
#if defined(_WIN32)
#define GAUGE_EXPORT extern "C" __declspec(dllexport)
#else
#define GAUGE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

static_assert(sizeof(void*) == 4, "modules and the host speak 32-bit pointers");
static_assert(sizeof(double) == 8);

namespace gauge {

// A handle the host passes to install and gets back unchanged in install_elements.
using ResourceHandle = void*;

}  // namespace gauge
