// An 8-bit palette bitmap as the modules ship it, read from a Windows .bmp file or a bitmap resource.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace standin {

struct Rgb {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Bitmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t bits_per_pixel = 0;
    std::uint32_t compression = 0;
    std::uint32_t palette_entries = 0;  // as the file declares them (0 means 256 for 8-bit pictures)
    std::array<Rgb, 256> palette{};
    std::vector<std::uint8_t> indices;  // width * height, top row first

    std::uint8_t index_at(int x, int y) const { return indices[static_cast<std::size_t>(y) * width + x]; }
    Rgb colour_at(int x, int y) const { return palette[index_at(x, y)]; }
};

// Reads a whole .bmp file (with its 14-byte file header). Throws std::runtime_error naming what is wrong.
Bitmap parse_bmp_file(std::span<const std::byte> file);
// Reads a bitmap resource: the same without the file header.
Bitmap parse_dib(std::span<const std::byte> dib);
Bitmap read_bmp_file(const std::string& path);

// A picture of 8 bits a pixel with its palette, or of 24 bits, as its colours: a panel window's background.
struct ColourBitmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<Rgb> pixels;  // width * height, top row first
};

// Reads a whole uncompressed .bmp file of 8 or 24 bits a pixel. Throws std::runtime_error naming what is
// wrong.
ColourBitmap parse_colour_bmp_file(std::span<const std::byte> file);

// The largest file read_file reads: far more than any module, bitmap or font.
inline constexpr std::uintmax_t MAX_FILE_SIZE = 64u << 20;

// Reads a whole regular file. Refuses before reading anything what is no regular file (a folder, a FIFO, a
// device) or is larger than max_size; throws std::runtime_error "PATH: reason".
std::vector<std::byte> read_file(const std::string& path, std::uintmax_t max_size = MAX_FILE_SIZE);
// Why the path cannot be read as a file of at most max_size bytes ("is a FIFO, not a file"), or an empty
// text when it can.
std::string unreadable_file_reason(const std::string& path, std::uintmax_t max_size = MAX_FILE_SIZE);

}  // namespace standin
