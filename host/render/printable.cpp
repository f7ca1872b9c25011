/*
 * Makes bytes fit for a terminal line. Printable ASCII is copied as is, and valid UTF-8 sequences
 * other than C1 controls are copied whole. Every other byte is written as \xNN, one at a time, so
 * the continuation bytes after a bad lead byte are escaped one by one too. utf8_sequence_length
 * checks the lead byte's range, the continuation bytes, and the decoded value.
 */
#include "host/render/printable.h"

#include <cstdio>

namespace standin {
namespace {

void escape(std::string& out, unsigned char byte) {
    char text[8];
    // "\xNN" is four characters plus the terminator, within the 8.
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    out += text;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // Requires at < bytes.size().
    const unsigned char first = byte(at);
    if (first < 0x80) return 1;
    std::size_t length = 0;
    char32_t code = 0;
    // C0 and C1 could only start overlong two-byte forms, and F5 to FF would go past U+10FFFF, so
    // none of them counts as a lead byte.
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2, code = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3, code = first & 0x0F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4, code = first & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid.
    if (at + length > bytes.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Rejects overlong forms, such as E0 80 80 decoding to 0, below 0x800; also UTF-16 surrogates,
    // and F4 90 80 80 and above, past U+10FFFF.
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) ||
        (code >= 0xD800 && code < 0xE000) || code > 0x10FFFF)
        return 0;
    return length;
}

// True for the C1 control characters U+0080 to U+009F, which a terminal may act on.
bool c1_control(std::string_view sequence) {
    // U+0080 to U+009F are encoded as C2 80 to C2 9F.
    return sequence.size() == 2 && static_cast<unsigned char>(sequence[0]) == 0xC2 &&
           static_cast<unsigned char>(sequence[1]) < 0xA0;
}

std::string printable(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        // 0x7F (DEL) falls outside, so it is escaped.
        if (byte >= 0x20 && byte < 0x7F) {
            out += static_cast<char>(byte);
            ++at;
        } else if (const std::size_t length = byte >= 0x80 ? utf8_sequence_length(bytes, at) : 0;
                   length != 0 && !c1_control(bytes.substr(at, length))) {
            out.append(bytes.substr(at, length));
            at += length;
        } else {
            escape(out, byte);
            ++at;
        }
    }
    return out;
}

}  // namespace standin
