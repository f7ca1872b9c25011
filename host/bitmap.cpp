/*
 * Reads 8-bit, uncompressed Windows bitmaps into a Bitmap that holds the width, the height, the
 * palette as red, green, blue, and one palette index per pixel, stored top row first. parse_dib
 * takes a bare DIB (info header, palette, pixels). parse_bmp_file first checks the 14-byte file
 * header and then passes the rest to parse_dib. read_file loads a file's bytes, and read_bmp_file
 * combines the two steps and puts the path in front of any error text. Each failure is thrown as a
 * std::runtime_error.
 */
#include "bitmap.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace standin {
namespace {

// Checks the bounds before it reads anything. The bytes are copied as they lie into T, so the
// offset needs no alignment, and they give the little-endian value on a little-endian machine.
template <class T>
T read_le(std::span<const std::byte> data, std::size_t offset) {
    if (offset + sizeof(T) > data.size()) throw std::runtime_error("bitmap is truncated");
    T value;
    std::memcpy(&value, data.data() + offset, sizeof(T));
    return value;
}

}  // namespace

Bitmap parse_dib(std::span<const std::byte> dib) {
    const auto header_size = read_le<std::uint32_t>(dib, 0);
    // BITMAPINFOHEADER is 40 bytes. Larger headers are accepted because the palette is looked for
    // at header_size, right after whatever header is present.
    if (header_size < 40) throw std::runtime_error("bitmap has no BITMAPINFOHEADER");
    Bitmap bitmap;
    // These are BITMAPINFOHEADER fields: the width at 4, the height at 8, the bit count at 14, the
    // compression at 16 and the colours-used count at 32.
    bitmap.width = read_le<std::int32_t>(dib, 4);
    const auto stored_height = read_le<std::int32_t>(dib, 8);
    bitmap.bits_per_pixel = read_le<std::uint16_t>(dib, 14);
    bitmap.compression = read_le<std::uint32_t>(dib, 16);
    bitmap.palette_entries = read_le<std::uint32_t>(dib, 32);
    if (bitmap.bits_per_pixel != 8) throw std::runtime_error("bitmap is not 8 bits per pixel");
    if (bitmap.compression != 0) throw std::runtime_error("bitmap is compressed");
    // A limit of 8192 on each side keeps width × height at most 2^26 bytes of indices.
    if (bitmap.width <= 0 || stored_height == 0 || bitmap.width > 8192 || std::abs(stored_height) > 8192)
        throw std::runtime_error("bitmap has an impossible size");
    // A positive stored height means the rows lie bottom row first; a negative one means top row
    // first.
    const bool bottom_up = stored_height > 0;
    bitmap.height = bottom_up ? stored_height : -stored_height;

    // A count of 0 means the full 256-entry palette of an 8-bit image.
    const std::uint32_t colours = bitmap.palette_entries == 0 ? 256 : bitmap.palette_entries;
    if (colours > 256) throw std::runtime_error("bitmap palette has more than 256 entries");
    for (std::uint32_t i = 0; i < colours; ++i) {
        // Each palette entry is an RGBQUAD, four bytes in blue, green, red order; the Bitmap keeps
        // the colours as red, green, blue.
        const std::size_t at = header_size + 4 * i;  // RGBQUAD: blue, green, red, reserved
        bitmap.palette[i] = {read_le<std::uint8_t>(dib, at + 2), read_le<std::uint8_t>(dib, at + 1),
                             read_le<std::uint8_t>(dib, at)};
    }
    const std::size_t pixels_at = header_size + 4 * colours;
    // Each stored row is padded to a multiple of 4 bytes: a width of 366 gives a stride of 368,
    // and a width of 371 gives 372.
    const std::size_t stride = (static_cast<std::size_t>(bitmap.width) + 3) & ~std::size_t{3};
    // The whole pixel area is checked once here, so the row copies below stay inside the data.
    if (pixels_at + stride * bitmap.height > dib.size()) throw std::runtime_error("bitmap is truncated");
    bitmap.indices.resize(static_cast<std::size_t>(bitmap.width) * bitmap.height);
    for (int row = 0; row < bitmap.height; ++row) {
        // A bottom-up image is flipped while it is copied: for a height of 306, output row 0 comes
        // from stored row 305.
        const int source_row = bottom_up ? bitmap.height - 1 - row : row;
        // Only width bytes are copied from each row, so the padding is dropped.
        std::memcpy(&bitmap.indices[static_cast<std::size_t>(row) * bitmap.width],
                    dib.data() + pixels_at + stride * source_row, bitmap.width);
    }
    return bitmap;
}

Bitmap parse_bmp_file(std::span<const std::byte> file) {
    // A .bmp file starts with a 14-byte file header that begins with "BM".
    if (file.size() < 14 || file[0] != std::byte{'B'} || file[1] != std::byte{'M'})
        throw std::runtime_error("not a .bmp file");
    // This is the file header's offset of the pixel data.
    const auto pixels_at = read_le<std::uint32_t>(file, 10);
    Bitmap bitmap = parse_dib(file.subspan(14));
    // The file header names where the pixels start; a palette shorter than declared would shift them.
    const std::size_t header_size = read_le<std::uint32_t>(file, 14);
    const std::uint32_t colours = bitmap.palette_entries == 0 ? 256 : bitmap.palette_entries;
    // parse_dib takes the pixels to follow the palette directly. For example, a 40-byte header
    // with 256 colours needs an offset of 14 + 40 + 1024 = 1078.
    if (pixels_at != 14 + header_size + 4 * colours)
        throw std::runtime_error("bitmap pixel offset does not follow its palette");
    return bitmap;
}

std::vector<std::byte> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> out(bytes.size());
    // This copies the stream's bytes into std::byte form.
    if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());  // an empty file has no data()
    return out;
}

Bitmap read_bmp_file(const std::string& path) {
    const auto bytes = read_file(path);
    try {
        return parse_bmp_file(bytes);
    } catch (const std::runtime_error& error) {
        // Only runtime_errors get the path put in front of their text; other exceptions pass
        // through unchanged.
        throw std::runtime_error(path + ": " + error.what());
    }
}

}  // namespace standin
