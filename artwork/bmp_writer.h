// Writes 8-bit palette bitmaps in the form the modules ship them, so that tools and tests can make pictures
// of their own for the host to load.
#pragma once

#include <string>

#include "artwork/bitmap.h"

namespace standin {

// Writes an uncompressed, bottom-up, 8-bit .bmp file with a full 256-entry palette. Throws
// std::runtime_error naming the file when it cannot.
void write_bmp_file(const Bitmap& bitmap, const std::string& path);

}  // namespace standin
