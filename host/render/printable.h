// Bytes taken from a file, made fit for a terminal line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace standin {

// The text with every control character (C0, DEL and C1) and every byte that is not part of valid UTF-8
// written as \xNN; everything else, valid UTF-8 included, stays as it is.
std::string printable(std::string_view bytes);

// The length of the valid UTF-8 sequence that starts at `at` (1 for an ASCII byte), or 0 where the bytes
// there are none: no overlong forms, no surrogates, nothing past U+10FFFF.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at);

}  // namespace standin
