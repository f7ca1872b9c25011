// The buffer the host stand-in hands each text element's callback.
#pragma once

#include <cstddef>

namespace standin {

// The text buffer each text element gets, and how many guard bytes follow it.
inline constexpr std::size_t TEXT_BUFFER_SIZE = 64;
// The guard leaves room for the longest text wsprintfA writes (1024 bytes), so that a callback that overruns
// its buffer is reported rather than let loose on the host's memory.
inline constexpr std::size_t TEXT_GUARD_SIZE = 1024 - TEXT_BUFFER_SIZE;

}  // namespace standin
