// The functions a module calls outside the host's table: USER32 wsprintfA and MSVCRT sprintf for texts, and
// FSSound.dll, the simulator's sound library, for sounds. Only the DME panel calls any of them.
//
// Each is declared once here under the name module code calls, with its name outside the module given
// apart. In the Windows build that is the import the simulator's loader binds (FSSound.dll by ordinal only,
// through cmake/fssound.def: 1, 7 and 14; stdcall names carry their argument bytes). In the Linux test build
// it is the host stand-in's own implementation (gauge_import_...), which the module links against as a
// shared library, so that a module never reaches the C library of the machine it is tested on, and both
// binaries of a module call the very same stand-in code.
#pragma once

#include <cstdint>

#include "boundary.h"

#if defined(_WIN32)
#define GAUGE_IMPORT __declspec(dllimport)
#define GAUGE_IMPORT_NAME(windows_name, test_build_name) __asm__(windows_name)
#else
#define GAUGE_IMPORT __attribute__((visibility("default")))
#define GAUGE_IMPORT_NAME(windows_name, test_build_name) __asm__(test_build_name)
#endif

// Both formatting functions are cdecl with variable arguments (WebAssembly has no other convention).
#if defined(__EMSCRIPTEN__)
#define GAUGE_CDECL
#else
#define GAUGE_CDECL __attribute__((cdecl))
#endif

extern "C" {

// USER32: formats into out and returns the characters written. Win32's subset of printf: no floating point,
// and at most 1024 bytes, the zero included.
GAUGE_IMPORT int GAUGE_CDECL wsprintfA(char* out, const char* format, ...)
    GAUGE_IMPORT_NAME("wsprintfA", "gauge_import_wsprintfA");

// MSVCRT sprintf, for the one text that needs floating point. It has a name of its own so that the compiler
// never takes it for the C library's sprintf, which it would be free to turn into a string routine (and so
// into an import the module may not have).
GAUGE_IMPORT int GAUGE_CDECL crt_sprintf(char* out, const char* format, ...)
    GAUGE_IMPORT_NAME("sprintf", "gauge_import_sprintf") __attribute__((format(printf, 2, 3)));

// FSSound.dll ordinal 1: loads the sound file at path and writes its handle through handle. 1 means loaded;
// any other result is no success.
GAUGE_IMPORT std::int32_t GAUGE_CALL sound_load(std::int32_t* handle, const char* path)
    GAUGE_IMPORT_NAME("sound_load@8", "gauge_import_sound_load");

// Ordinal 7: plays a loaded sound; the modules always pass 0 as the second word. Non-zero when it played.
GAUGE_IMPORT std::int32_t GAUGE_CALL sound_play(std::int32_t handle, std::int32_t zero)
    GAUGE_IMPORT_NAME("sound_play@8", "gauge_import_sound_play");

// Ordinal 14: releases the sound whose handle is at handle, also after a failed load. Its result means
// nothing to the modules.
GAUGE_IMPORT std::int32_t GAUGE_CALL sound_release(std::int32_t* handle)
    GAUGE_IMPORT_NAME("sound_release@4", "gauge_import_sound_release");
}
