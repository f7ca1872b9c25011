#include "json_text.h"

#include <cstdio>

namespace workbench {
namespace {

// The length of the valid UTF-8 sequence that starts at `at`, or 0 when the bytes there are none: no
// overlong forms, no surrogates, nothing past U+10FFFF.
std::size_t sequence_length(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char first = byte(at);
    if (first < 0x80) return 1;
    std::size_t length = 0;
    char32_t code = 0;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2, code = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3, code = first & 0x0F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4, code = first & 0x07;
    } else {
        return 0;
    }
    if (at + length > bytes.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) ||
        (code >= 0xD800 && code < 0xE000) || code > 0x10FFFF)
        return 0;
    return length;
}

bool valid_utf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = sequence_length(bytes, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

void make_valid(Json& value) {
    if (value.is_string()) {
        auto& text = value.get_ref<std::string&>();
        if (!valid_utf8(text)) text = shown_text(text);
    } else if (value.is_array()) {
        for (Json& element : value) make_valid(element);
    } else if (value.is_object()) {
        bool keys_valid = true;
        for (auto& [key, member] : value.items()) {
            keys_valid = keys_valid && valid_utf8(key);
            make_valid(member);
        }
        if (!keys_valid) {
            Json renamed = Json::object();
            for (auto& [key, member] : value.items()) renamed[shown_text(key)] = std::move(member);
            value = std::move(renamed);
        }
    }
}

}  // namespace

std::string shown_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        if (const std::size_t length = sequence_length(bytes, at); length != 0) {
            out.append(bytes.substr(at, length));
            at += length;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(bytes[at]));
            out += escaped;
            ++at;
        }
    }
    return out;
}

std::string dump(Json value) {
    make_valid(value);
    return value.dump();
}

}  // namespace workbench
