/*
 * Turns a Bitmap into a bottom-up 8-bit .bmp in memory, then writes it to disk in one call. put_le
 * emits integers least significant byte first by shifting, so the bytes are little-endian whatever
 * the host's byte order. The layout is fixed: a 14-byte file header, a 40-byte info header and all
 * 256 palette entries, so the pixels always start at byte 1078.
 */
#include "artwork/bmp_writer.h"

#include <fstream>
#include <stdexcept>
#include <vector>

namespace standin {
namespace {

template <class T>
void put_le(std::vector<char>& out, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

void write_bmp_file(const Bitmap& bitmap, const std::string& path) {
    // This check guarantees that each row copy below stays inside indices.
    if (bitmap.width <= 0 || bitmap.height <= 0 ||
        bitmap.indices.size() != static_cast<std::size_t>(bitmap.width) * bitmap.height)
        throw std::runtime_error(path + ": the bitmap's size and pixels do not match");
    // Rows are padded to 4 bytes: width 5 gives a stride of 8.
    const std::uint32_t stride = (static_cast<std::uint32_t>(bitmap.width) + 3) & ~3u;
    const std::uint32_t pixels_at = 14 + 40 + 4 * 256;
    std::vector<char> out;
    out.push_back('B');
    out.push_back('M');
    // Width 5 and height 2 give 1078 + 8 * 2 = 1094 bytes.
    put_le<std::uint32_t>(out, pixels_at + stride * bitmap.height);  // file size
    // The two reserved 16-bit fields, both zero.
    put_le<std::uint32_t>(out, 0);
    put_le<std::uint32_t>(out, pixels_at);
    put_le<std::uint32_t>(out, 40);  // BITMAPINFOHEADER
    put_le<std::int32_t>(out, bitmap.width);
    put_le<std::int32_t>(out, bitmap.height);  // positive: bottom row first
    put_le<std::uint16_t>(out, 1);             // planes
    put_le<std::uint16_t>(out, 8);             // bits per pixel
    put_le<std::uint32_t>(out, 0);             // uncompressed
    put_le<std::uint32_t>(out, stride * bitmap.height);
    put_le<std::int32_t>(out, 2835);  // 72 dpi
    put_le<std::int32_t>(out, 2835);
    put_le<std::uint32_t>(out, 256);  // palette entries
    put_le<std::uint32_t>(out, 0);
    // Each entry is written blue, green, red, then a zero byte, the order parse_dib reads back.
    for (const Rgb& colour : bitmap.palette) {
        out.push_back(static_cast<char>(colour.blue));
        out.push_back(static_cast<char>(colour.green));
        out.push_back(static_cast<char>(colour.red));
        out.push_back(0);
    }
    // The rows go out last to first to match the positive height, and each is padded with zeros up
    // to the stride.
    for (int row = bitmap.height - 1; row >= 0; --row) {
        const auto* first = &bitmap.indices[static_cast<std::size_t>(row) * bitmap.width];
        out.insert(out.end(), first, first + bitmap.width);
        out.insert(out.end(), stride - bitmap.width, 0);
    }
    std::ofstream file(path, std::ios::binary);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    // The stream keeps a failed open as well as a failed write, so this one test covers both.
    if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace standin
