/*
 * Turns an IndexedImage into the bytes of an 8-bit, uncompressed Windows bitmap and writes a byte
 * buffer to disk. encode_bmp builds the whole file in memory with little-endian helpers, in this
 * order: file header, info header, palette as blue-green-red-zero quads, then pixel rows from the
 * bottom row up, each padded with zeros. write_file stores the result in one write.
 */
#include "bmp_file.h"

#include <fstream>
#include <stdexcept>

namespace artwork {
namespace {

constexpr std::uint32_t FILE_HEADER_SIZE = 14;
constexpr std::uint32_t INFO_HEADER_SIZE = 40;
constexpr std::uint32_t PALETTE_SIZE = 256 * 4;

// Little-endian, low byte first: 0x1234 becomes 0x34 then 0x12.
void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put16(out, static_cast<std::uint16_t>(value));
    put16(out, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace

std::vector<std::uint8_t> encode_bmp(const IndexedImage& image) {
    // Rounds the width up to a multiple of 4: width 5 gives 8, width 8 stays 8.
    const std::uint32_t stride = (static_cast<std::uint32_t>(image.width) + 3) & ~3u;
    const std::uint32_t pixels_size = stride * static_cast<std::uint32_t>(image.height);
    // Pixel data starts after a 256-entry palette: 14 + 40 + 1024 = 1078.
    const std::uint32_t pixels_at = FILE_HEADER_SIZE + INFO_HEADER_SIZE + PALETTE_SIZE;

    std::vector<std::uint8_t> out;
    out.reserve(pixels_at + pixels_size);
    // BITMAPFILEHEADER
    out.push_back('B');
    out.push_back('M');
    put32(out, pixels_at + pixels_size);
    put32(out, 0);  // two reserved words
    put32(out, pixels_at);
    // BITMAPINFOHEADER
    put32(out, INFO_HEADER_SIZE);
    put32(out, static_cast<std::uint32_t>(image.width));
    put32(out, static_cast<std::uint32_t>(image.height));  // positive: bottom row first
    put16(out, 1);                                         // planes
    put16(out, 8);                                         // bits per pixel
    put32(out, 0);                                         // BI_RGB, uncompressed
    put32(out, pixels_size);
    put32(out, 2835);  // 72 dots per inch, both ways
    put32(out, 2835);
    put32(out, 256);  // colours used
    put32(out, 0);    // all of them important
    // RGBQUADs: blue, green, red, reserved
    for (Rgb colour : image.palette) {
        out.push_back(colour.blue);
        out.push_back(colour.green);
        out.push_back(colour.red);
        out.push_back(0);
    }
    for (int y = image.height - 1; y >= 0; --y) {
        // indices is stored top row first, so row y starts at y * width; walking y downward emits
        // the bottom row first.
        const auto row = image.indices.begin() + static_cast<std::ptrdiff_t>(y) * image.width;
        out.insert(out.end(), row, row + image.width);
        // Zero padding up to stride, for example 3 bytes for width 5.
        out.resize(out.size() + (stride - static_cast<std::uint32_t>(image.width)), 0);
    }
    return out;
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    // Checked after close, so a failure to open, write or flush all reach this throw.
    if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace artwork
