// Windows bitmap files as the modules' resources carry them: 8 bits a pixel, uncompressed, 256 colours.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "indexed_image.h"

namespace artwork {

// BITMAPFILEHEADER, a 40-byte BITMAPINFOHEADER, the full palette, then the rows bottom-up, each padded to a
// multiple of 4 bytes.
std::vector<std::uint8_t> encode_bmp(const IndexedImage& image);

// Throws std::runtime_error naming the file when it cannot be written.
void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace artwork
