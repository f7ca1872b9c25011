#include "png_encoder.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#if defined(__EMSCRIPTEN__)
#include "quick_deflate.h"
#else
#include <zlib.h>
#endif

namespace workbench {
namespace {

// The CRC-32 of PNG chunks (polynomial 0xEDB88320, reflected).
std::uint32_t chunk_crc(const char* data, std::size_t size) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> made{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            made[n] = c;
        }
        return made;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// The rows packed as a zlib stream, for speed rather than size.
std::string deflated(std::string& rows) {
#if defined(__EMSCRIPTEN__)
    // The browser build has no zlib.
    return quick_zlib_stream(reinterpret_cast<const unsigned char*>(rows.data()), rows.size());
#else
    uLongf packed_size = compressBound(static_cast<uLong>(rows.size()));
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                  reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()),
                  Z_BEST_SPEED) != Z_OK)
        throw std::runtime_error("cannot pack a picture");
    packed.resize(packed_size);
    return packed;
#endif
}

void put_word(std::string& out, std::uint32_t word) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((word >> shift) & 0xFF);
}

void put_chunk(std::string& out, const char (&type)[5], const std::string& data) {
    put_word(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.append(type, 4);
    out += data;
    put_word(out, chunk_crc(out.data() + start, out.size() - start));
}

}  // namespace

// Pictures go out at the update rate and are thrown away at the next change: speed beats size. Each row is
// stored as its differences from the pixel to the left (PNG filter 1), which the fastest deflate level packs
// well enough for gauge faces.
std::string encode_png(int width, int height, const std::string& rgba) {
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    if (width <= 0 || height <= 0 || rgba.size() != stride * height)
        throw std::invalid_argument("not a picture");
    std::string rows(static_cast<std::size_t>(height) * (stride + 1), '\0');
    for (int y = 0; y < height; ++y) {
        const auto* from = reinterpret_cast<const unsigned char*>(rgba.data()) + y * stride;
        char* to = rows.data() + y * (stride + 1);
        to[0] = 1;
        for (std::size_t i = 0; i < stride; ++i)
            to[i + 1] = static_cast<char>(from[i] - (i >= 4 ? from[i - 4] : 0));
    }
    const std::string packed = deflated(rows);

    std::string header;
    put_word(header, static_cast<std::uint32_t>(width));
    put_word(header, static_cast<std::uint32_t>(height));
    header += std::string{8, 6, 0, 0, 0};  // 8 bits a channel, RGBA, deflate, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", packed);
    put_chunk(png, "IEND", "");
    return png;
}

}  // namespace workbench
