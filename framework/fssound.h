// FSSound.dll, the simulator's sound library, as module code calls it. The modules bind its three
// functions by ordinal only (cmake/fssound.def: 1, 7 and 14); the names here are for the code alone. All
// are stdcall with 32-bit arguments, which gives the import library's names sound_load@8, sound_play@8
// and sound_release@4.
#pragma once

#include <cstdint>

#include "boundary.h"

#if defined(_WIN32)
#define FSSOUND_IMPORT __declspec(dllimport)
#else
#define FSSOUND_IMPORT
#endif

extern "C" {

// Ordinal 1: loads the sound file at path and writes its handle through handle. 1 means loaded; any other
// result is no success.
FSSOUND_IMPORT std::int32_t GAUGE_CALL sound_load(std::int32_t* handle, const char* path);

// Ordinal 7: plays a loaded sound; the modules always pass 0 as the second word. Non-zero when it played.
FSSOUND_IMPORT std::int32_t GAUGE_CALL sound_play(std::int32_t handle, std::int32_t zero);

// Ordinal 14: releases the sound whose handle is at handle, also after a failed load. Its result means
// nothing to the modules.
FSSOUND_IMPORT std::int32_t GAUGE_CALL sound_release(std::int32_t* handle);
}
