#include "win32_imports.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "framework/imports.h"
#include "import_host.h"
#include "sound_library.h"

namespace standin {
namespace {

// Windows code calls these with the stack only 4-byte aligned; the host's own code expects more. Both are
// cdecl varargs functions, which the i386 Linux convention matches word for word.
#define WIN32_CDECL __attribute__((cdecl, force_align_arg_pointer))

bool same_dll(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

std::string digits_of(std::uint32_t value, unsigned base, bool upper_case) {
    const char* symbols = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string digits;
    do {
        digits.insert(digits.begin(), symbols[value % base]);
        value /= base;
    } while (value != 0);
    return digits;
}

// The wsprintfA subset of Win32: %[-][#][0][width][.precision][l|h]type with the types c, d, i, u, x, X and
// s. Like Win32 it has no floating point and no '*' widths, and copies an unknown type character as it
// stands ("%%" gives "%", "%f" gives "f") without taking an argument. Nothing grows past the output limit.
std::string win32_format(const char* format, va_list args) {
    constexpr std::size_t limit = WSPRINTF_LIMIT;
    auto read_number = [](const char*& at) {
        std::size_t number = 0;
        for (; *at >= '0' && *at <= '9'; ++at)
            number = std::min<std::size_t>(number * 10 + (*at - '0'), WSPRINTF_LIMIT);
        return number;
    };
    std::string out;
    for (const char* at = format; *at != '\0' && out.size() < limit;) {
        if (*at != '%') {
            out += *at++;
            continue;
        }
        ++at;
        bool left = false, alternate = false, zero_pad = false;
        for (;; ++at) {
            if (*at == '-')
                left = true;
            else if (*at == '#')
                alternate = true;
            else if (*at == '0')
                zero_pad = true;
            else
                break;
        }
        const std::size_t width = read_number(at);
        std::optional<std::size_t> precision;
        if (*at == '.') precision = read_number(++at);
        if (*at == 'l' || *at == 'h') ++at;  // every integer is 32 bits here
        const char type = *at;
        if (type == '\0') break;
        ++at;

        std::string prefix;  // sign or 0x, before any zero padding
        std::string body;
        bool numeric = true;
        switch (type) {
            case 'd':
            case 'i': {
                const std::int32_t value = va_arg(args, std::int32_t);
                if (value < 0) prefix = "-";
                const auto magnitude = static_cast<std::uint32_t>(value);
                body = digits_of(value < 0 ? 0u - magnitude : magnitude, 10, false);
                break;
            }
            case 'u':
                body = digits_of(va_arg(args, std::uint32_t), 10, false);
                break;
            case 'x':
            case 'X': {
                const std::uint32_t value = va_arg(args, std::uint32_t);
                body = digits_of(value, 16, type == 'X');
                if (alternate && value != 0) prefix = type == 'X' ? "0X" : "0x";
                break;
            }
            case 'c':
                numeric = false;
                body = static_cast<char>(va_arg(args, int));
                break;
            case 's': {
                numeric = false;
                const char* text = va_arg(args, const char*);
                if (text == nullptr) text = "(null)";
                body.assign(text, strnlen(text, precision.value_or(limit)));
                break;
            }
            default:
                out += type;
                continue;
        }
        if (numeric && precision && body.size() < *precision) body.insert(0, *precision - body.size(), '0');
        const std::size_t length = prefix.size() + body.size();
        const std::size_t padding = width > length ? width - length : 0;
        if (left)
            out += prefix + body + std::string(padding, ' ');
        else if (zero_pad && numeric && !precision)
            out += prefix + std::string(padding, '0') + body;
        else
            out += std::string(padding, ' ') + prefix + body;
    }
    return out;
}

}  // namespace

void* host_import(std::string_view dll, std::string_view name) {
    if (same_dll(dll, "USER32.dll") && name == "wsprintfA") return reinterpret_cast<void*>(&wsprintfA);
    if (same_dll(dll, "MSVCRT.dll") && name == "sprintf") return reinterpret_cast<void*>(&crt_sprintf);
    return nullptr;
}

void* host_import(std::string_view dll, std::uint16_t ordinal) {
    if (same_dll(dll, "FSSound.dll")) return sound_library_export(ordinal);
    return nullptr;
}

}  // namespace standin

// The two functions as a module calls them: the names framework/imports.h gives them in the Linux build,
// and what the loader binds a .gau's USER32 wsprintfA and MSVCRT sprintf to.
int WIN32_CDECL wsprintfA(char* out, const char* format, ...) {
    if (out == nullptr) return 0;
    std::string text;
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        try {
            text = standin::win32_format(format, args);
        } catch (...) {
            text.clear();  // nothing may unwind into the module's frames
        }
        va_end(args);
    }
    const std::size_t length = std::min(text.size(), standin::WSPRINTF_LIMIT - 1);
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
    return static_cast<int>(length);
}

// Formats as the C library here does. MSVCRT differs only where the modules do not go: infinities and
// NaN ("1.#INF") and the three-digit exponents of %e.
int WIN32_CDECL crt_sprintf(char* out, const char* format, ...) {
    if (out == nullptr || format == nullptr) return -1;
    char text[standin::SPRINTF_LIMIT];
    va_list args;
    va_start(args, format);
    const int full = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (full < 0) {
        out[0] = '\0';
        return -1;
    }
    const std::size_t written = std::min(static_cast<std::size_t>(full), standin::SPRINTF_LIMIT - 1);
    std::memcpy(out, text, written + 1);
    if (written < static_cast<std::size_t>(full)) {
        try {
            standin::import_host().problem(
                "sprintf with format \"" + std::string(format) + "\" made " + std::to_string(full) +
                " characters; the stand-in wrote the first " + std::to_string(written));
        } catch (...) {
        }
    }
    return static_cast<int>(written);
}
