// The functions a .gau file may import, as the host stand-in implements them: USER32 wsprintfA, MSVCRT
// sprintf and FSSound.dll ordinals 1, 7 and 14. The loader binds a module's imports through these lookups
// and refuses any other. They make the shared library gauge_imports, with the sound library and the link
// to the active host (import_host.h): the Linux build of a module links against it under the names
// framework/imports.h gives, so that both binaries of a module reach the same code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/calls/text_buffer.h"

namespace standin {

// What the stand-in's wsprintfA writes at most, its terminating zero included, as Win32's does.
inline constexpr std::size_t WSPRINTF_LIMIT = 1024;

// The caller of sprintf gives no size. The modules format only into the host's text buffers, so the
// stand-in writes at most what one such buffer and its guard hold, the zero included; a longer text is cut
// there (which the host then sees in the guard) and reported to the active host as a problem.
inline constexpr std::size_t SPRINTF_LIMIT = TEXT_BUFFER_SIZE + TEXT_GUARD_SIZE;

// The stand-in's implementation of a function imported by name, or null when it offers none. DLL names
// compare without regard to case, function names exactly.
void* host_import(std::string_view dll, std::string_view name);
// The same for a function imported by ordinal.
void* host_import(std::string_view dll, std::uint16_t ordinal);

// What the stand-in offers, in words, for messages about imports it refuses.
inline constexpr std::string_view HOST_IMPORTS_OFFERED =
    "USER32.dll wsprintfA, MSVCRT.dll sprintf and FSSound.dll ordinals 1, 7 and 14";

}  // namespace standin
