/*
 * Makes any JSON value writable as valid UTF-8. dump copies the value and walks it with
 * make_valid, which leaves each string and object key alone when it passes valid_utf8 and
 * otherwise replaces it with shown_text's version. It then writes the result with nlohmann-json's
 * own dump. shown_text copies each byte sequence that the length helper accepts, and writes every
 * other byte as four characters.
 */
#include "json_text.h"

#include <cstdio>

#include "host/render/printable.h"

namespace workbench {
namespace {

// A sequence length of 0 at any position makes the whole text invalid; an empty text is valid.
bool valid_utf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = standin::utf8_sequence_length(bytes, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

void make_valid(Json& value) {
    if (value.is_string()) {
        auto& text = value.get_ref<std::string&>();
        // Only a string that fails the check is rewritten, so valid text keeps its bytes exactly.
        if (!valid_utf8(text)) text = shown_text(text);
    } else if (value.is_array()) {
        for (Json& element : value) make_valid(element);
    } else if (value.is_object()) {
        bool keys_valid = true;
        for (auto& [key, member] : value.items()) {
            keys_valid = keys_valid && valid_utf8(key);
            make_valid(member);
        }
        // A key cannot be renamed in place, so the object is rebuilt in its own order; its members
        // were already made valid in the loop above and are moved across.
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
        if (const std::size_t length = standin::utf8_sequence_length(bytes, at); length != 0) {
            out.append(bytes.substr(at, length));
            at += length;
        } else {
            char escaped[8];
            // A lone byte 0xE9 with no continuation bytes after it becomes the four characters
            // \xE9, and the scan goes on at the next byte.
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(bytes[at]));
            out += escaped;
            ++at;
        }
    }
    return out;
}

// The value is taken by copy, so the caller's Json keeps its original bytes.
std::string dump(Json value) {
    make_valid(value);
    return value.dump();
}

}  // namespace workbench
