// Bytes taken from a file, made fit for a terminal line.
#pragma once

#include <string>
#include <string_view>

namespace standin {

// The text with every control character (C0, DEL and C1) and every byte that is not part of valid UTF-8
// written as \xNN; everything else, valid UTF-8 included, stays as it is.
std::string printable(std::string_view bytes);

}  // namespace standin
