// Bytes as base64, for pictures carried inside JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace workbench {

// Encodes bytes as standard base64. Each full group of three bytes becomes a 24-bit word, cut into
// four 6-bit digits. A last group of one or two bytes is zero-padded and ends in "==" or "=". For
// example, "Ma" (0x4D 0x61) makes word 0x4D6100, whose digits 19, 22 and 4 give "TWE=". The output
// is four characters for each started group of three.
inline std::string base64(std::string_view bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const auto word = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                          static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                          static_cast<unsigned char>(bytes[i + 2]);
        out += digits[word >> 18];
        out += digits[(word >> 12) & 63];
        out += digits[(word >> 6) & 63];
        out += digits[word & 63];
    }
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        std::uint32_t word = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) word |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += digits[word >> 18];
        out += digits[(word >> 12) & 63];
        out += rest == 2 ? digits[(word >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

}  // namespace workbench
