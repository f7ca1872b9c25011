#include "png_encoder.h"

#include <zlib.h>

#include <cstdint>
#include <stdexcept>

namespace workbench {
namespace {

void put_word(std::string& out, std::uint32_t word) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((word >> shift) & 0xFF);
}

void put_chunk(std::string& out, const char (&type)[5], const std::string& data) {
    put_word(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.append(type, 4);
    out += data;
    put_word(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(out.data() + start),
                                                   static_cast<uInt>(out.size() - start))));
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
    uLongf packed_size = compressBound(static_cast<uLong>(rows.size()));
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                  reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()),
                  Z_BEST_SPEED) != Z_OK)
        throw std::runtime_error("cannot pack a picture");
    packed.resize(packed_size);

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
