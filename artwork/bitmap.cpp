/*
 * Reads Windows bitmap data into Bitmap and ColourBitmap records, and whole files from disk within
 * a size limit. parse_dib reads the info header, the palette and the pixel rows. parse_bmp_file
 * checks the 14-byte file header around it and that the pixel offset follows the palette.
 * parse_colour_bmp_file sends 8-bit files through parse_bmp_file and decodes 24-bit rows itself.
 * read_file checks the path with unreadable_file_reason before it opens the file, and
 * read_bmp_file joins reading and parsing. Every field is read through read_le and fits, so input
 * that ends too soon throws std::runtime_error instead of reading past the span.
 */
#include "artwork/bitmap.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace standin {
namespace {

// True when [offset, offset + size) lies inside `total` bytes, without overflow on a 32-bit size_t.
constexpr bool fits(std::size_t offset, std::size_t size, std::size_t total) {
    // The order of the tests matters: once offset <= total holds, total - offset cannot wrap. With
    // offset 10, size 8 and total 16, 8 > 6, so the range does not fit.
    return offset <= total && size <= total - offset;
}

// memcpy rather than a pointer cast, so any offset can be read whatever the alignment of T.
template <class T>
T read_le(std::span<const std::byte> data, std::size_t offset) {
    if (!fits(offset, sizeof(T), data.size())) throw std::runtime_error("bitmap is truncated");
    T value;
    std::memcpy(&value, data.data() + offset, sizeof(T));
    return value;
}

}  // namespace

Bitmap parse_dib(std::span<const std::byte> dib) {
    const auto header_size = read_le<std::uint32_t>(dib, 0);
    // 40 is the BITMAPINFOHEADER size; longer headers also pass, and their extra fields are
    // skipped because the palette is found at header_size.
    if (header_size < 40) throw std::runtime_error("bitmap has no BITMAPINFOHEADER");
    if (header_size > dib.size())
        throw std::runtime_error("bitmap header claims " + std::to_string(header_size) +
                                 " bytes, the bitmap has " + std::to_string(dib.size()));
    Bitmap bitmap;
    // Within the info header, the width is at offset 4, the height at 8, the bit count at 14, the
    // compression at 16 and the colours used at 32.
    bitmap.width = read_le<std::int32_t>(dib, 4);
    const auto stored_height = read_le<std::int32_t>(dib, 8);
    bitmap.bits_per_pixel = read_le<std::uint16_t>(dib, 14);
    bitmap.compression = read_le<std::uint32_t>(dib, 16);
    bitmap.palette_entries = read_le<std::uint32_t>(dib, 32);
    if (bitmap.bits_per_pixel != 8)
        throw std::runtime_error("bitmap has " + std::to_string(bitmap.bits_per_pixel) +
                                 " bits per pixel, not 8");
    if (bitmap.compression != 0) throw std::runtime_error("bitmap is compressed");
    // INT32_MIN is refused because negating it overflows. The 8192 limit keeps width * height and
    // stride * height at most 64 MiB.
    if (bitmap.width <= 0 || stored_height == 0 || stored_height == INT32_MIN || bitmap.width > 8192 ||
        std::abs(stored_height) > 8192)
        throw std::runtime_error("bitmap has an impossible size");
    // A positive height means the rows are stored bottom row first; a negative one means top row
    // first.
    const bool bottom_up = stored_height > 0;
    bitmap.height = bottom_up ? stored_height : -stored_height;

    const std::uint32_t colours = bitmap.palette_entries == 0 ? 256 : bitmap.palette_entries;
    if (colours > 256) throw std::runtime_error("bitmap palette has more than 256 entries");
    // Checking that the whole palette fits gives one clear error up front; read_le still checks
    // each byte.
    if (!fits(header_size, 4 * std::size_t{colours}, dib.size()))
        throw std::runtime_error("bitmap is truncated");
    for (std::uint32_t i = 0; i < colours; ++i) {
        const std::size_t at = header_size + 4 * i;  // RGBQUAD: blue, green, red, reserved
        bitmap.palette[i] = {read_le<std::uint8_t>(dib, at + 2), read_le<std::uint8_t>(dib, at + 1),
                             read_le<std::uint8_t>(dib, at)};
    }
    const std::size_t pixels_at = header_size + 4 * colours;
    // Rows are padded to a multiple of 4 bytes: width 5 gives a stride of 8, so 3 padding bytes a
    // row are skipped.
    const std::size_t stride = (static_cast<std::size_t>(bitmap.width) + 3) & ~std::size_t{3};
    if (!fits(pixels_at, stride * bitmap.height, dib.size())) throw std::runtime_error("bitmap is truncated");
    bitmap.indices.resize(static_cast<std::size_t>(bitmap.width) * bitmap.height);
    for (int row = 0; row < bitmap.height; ++row) {
        // For a bottom-up bitmap, output row 0 is copied from stored row height - 1.
        const int source_row = bottom_up ? bitmap.height - 1 - row : row;
        std::memcpy(&bitmap.indices[static_cast<std::size_t>(row) * bitmap.width],
                    dib.data() + pixels_at + stride * source_row, bitmap.width);
    }
    return bitmap;
}

Bitmap parse_bmp_file(std::span<const std::byte> file) {
    if (file.size() < 14 || file[0] != std::byte{'B'} || file[1] != std::byte{'M'})
        throw std::runtime_error("not a .bmp file");
    // Offset 10 of the file header holds the offset of the pixels from the start of the file.
    const auto pixels_at = read_le<std::uint32_t>(file, 10);
    Bitmap bitmap = parse_dib(file.subspan(14));
    // The file header names where the pixels start; a palette shorter than declared would shift them.
    const std::uint64_t header_size = read_le<std::uint32_t>(file, 14);
    const std::uint32_t colours = bitmap.palette_entries == 0 ? 256 : bitmap.palette_entries;
    // With a 40-byte header and 256 colours, the pixels must start at 14 + 40 + 1024 = 1078.
    if (pixels_at != 14 + header_size + 4 * colours)
        throw std::runtime_error("bitmap pixel offset does not follow its palette");
    return bitmap;
}

ColourBitmap parse_colour_bmp_file(std::span<const std::byte> file) {
    if (file.size() < 14 || file[0] != std::byte{'B'} || file[1] != std::byte{'M'})
        throw std::runtime_error("not a .bmp file");
    // The bit count lies at offset 14 of the info header, which follows the 14-byte file header;
    // read_le throws if the file ends sooner.
    const auto bits = read_le<std::uint16_t>(file, 14 + 14);
    ColourBitmap picture;
    if (bits == 8) {
        // 8-bit files go through the full palette parse, and then each index is replaced by its
        // palette colour.
        const Bitmap bitmap = parse_bmp_file(file);
        picture.width = bitmap.width;
        picture.height = bitmap.height;
        picture.pixels.reserve(bitmap.indices.size());
        for (std::uint8_t index : bitmap.indices) picture.pixels.push_back(bitmap.palette[index]);
        return picture;
    }
    if (bits != 24)
        throw std::runtime_error("bitmap has " + std::to_string(bits) + " bits per pixel, not 8 or 24");
    const auto pixels_at = read_le<std::uint32_t>(file, 10);
    const auto header_size = read_le<std::uint32_t>(file, 14);
    // The 24-bit path repeats parse_dib's checks itself and reads no palette; the pixels start
    // where the file header says.
    if (header_size < 40) throw std::runtime_error("bitmap has no BITMAPINFOHEADER");
    if (read_le<std::uint32_t>(file, 14 + 16) != 0) throw std::runtime_error("bitmap is compressed");
    picture.width = read_le<std::int32_t>(file, 14 + 4);
    const auto stored_height = read_le<std::int32_t>(file, 14 + 8);
    if (picture.width <= 0 || stored_height == 0 || stored_height == INT32_MIN || picture.width > 8192 ||
        std::abs(stored_height) > 8192)
        throw std::runtime_error("bitmap has an impossible size");
    const bool bottom_up = stored_height > 0;
    picture.height = bottom_up ? stored_height : -stored_height;
    // Three bytes a pixel, padded to 4: width 5 gives 15 bytes, stored in 16.
    const std::size_t stride = (static_cast<std::size_t>(picture.width) * 3 + 3) & ~std::size_t{3};
    if (!fits(pixels_at, stride * picture.height, file.size()))
        throw std::runtime_error("bitmap is truncated");
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height);
    for (int row = 0; row < picture.height; ++row) {
        const std::size_t source = pixels_at + stride * (bottom_up ? picture.height - 1 - row : row);
        for (int x = 0; x < picture.width; ++x) {
            const std::size_t at = source + 3 * static_cast<std::size_t>(x);  // blue, green, red
            picture.pixels[static_cast<std::size_t>(row) * picture.width + x] = {
                std::to_integer<std::uint8_t>(file[at + 2]), std::to_integer<std::uint8_t>(file[at + 1]),
                std::to_integer<std::uint8_t>(file[at])};
        }
    }
    return picture;
}

std::string unreadable_file_reason(const std::string& path, std::uintmax_t max_size) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // fs::status is given an error_code, so it does not throw. A failure comes back as a type
    // outside these cases and lands in default, where the error's message is reported.
    switch (status.type()) {
        case fs::file_type::regular:
            break;
        case fs::file_type::not_found:
            return "no such file";
        case fs::file_type::directory:
            return "is a folder, not a file";
        case fs::file_type::fifo:
            return "is a FIFO, not a file";
        case fs::file_type::socket:
            return "is a socket, not a file";
        case fs::file_type::block:
        case fs::file_type::character:
            return "is a device, not a file";
        default:
            return error ? "cannot be read (" + error.message() + ")" : "is not a regular file";
    }
    // The size is checked before any byte is read, so an oversized file is refused without reading
    // it.
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) return "cannot be read (" + error.message() + ")";
    if (size > max_size)
        return "is " + std::to_string(size) + " bytes, far more than any file this reads (at most " +
               std::to_string(max_size >> 20) + " MB)";
    return {};
}

std::vector<std::byte> read_file(const std::string& path, std::uintmax_t max_size) {
    if (std::string reason = unreadable_file_reason(path, max_size); !reason.empty())
        throw std::runtime_error(path + ": " + reason);
    std::ifstream in(path, std::ios::binary);
    // The open can still fail after the check above, for instance if the file changed in between.
    if (!in) throw std::runtime_error(path + ": cannot be read (" + std::strerror(errno) + ")");
    std::vector<std::byte> out;
    char chunk[65536];
    // The last read of a partial chunk fails, but gcount() is still above 0, so those bytes are
    // appended; the loop ends only on a read that got nothing.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        const auto* first = reinterpret_cast<const std::byte*>(chunk);
        out.insert(out.end(), first, first + in.gcount());
        // The limit is checked again per chunk because the file can grow after its size was taken.
        if (out.size() > max_size)
            throw std::runtime_error(path + ": grew past " + std::to_string(max_size) +
                                     " bytes while it was read");
    }
    // bad() tells a real read error apart from the end of file that normally ends the loop.
    if (in.bad()) throw std::runtime_error(path + ": cannot be read");
    return out;
}

Bitmap read_bmp_file(const std::string& path) {
    // read_file's errors already carry the path; parse errors get it added here.
    const auto bytes = read_file(path);
    try {
        return parse_bmp_file(bytes);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(path + ": " + error.what());
    }
}

}  // namespace standin
