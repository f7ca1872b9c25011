#include "host/calls/win32_imports.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "framework/imports.h"
#include "host/calls/import_host.h"
#include "host/calls/sound_library.h"
#include "host/image/memory_map.h"
#include "host/isolation/cpu_state.h"

namespace standin {
namespace {

// How many bytes from `address` on the module code running now may use; see ImportHost::module_room.
std::size_t room(const void* address, unsigned access) {
    return address == nullptr ? 0 : import_host().module_room(address, access);
}

// The length of the text at `text`, or nothing when no terminating zero lies in memory the module may read
// within `limit` characters (a text that is readable that far counts as `limit` long).
std::optional<std::size_t> text_length(const char* text, std::size_t limit) {
    const std::size_t readable = room(text, ACCESS_READ);
    if (readable == 0) return std::nullopt;
    const std::size_t length = strnlen(text, std::min(readable, limit));
    if (length == readable && readable <= limit) return std::nullopt;
    return length;
}

void report(const std::string& text) {
    try {
        import_host().problem(text);
    } catch (...) {
    }
}

// Windows code calls these with the stack only 4-byte aligned; the host's own code expects more. Both are
// cdecl varargs functions, which the i386 Linux convention matches word for word.
#define WIN32_CDECL GAUGE_CDECL HOST_ENTRY_REALIGN

bool same_dll(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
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
std::string win32_format(const char* format, va_list args, std::string& problem) {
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
                const auto length = text_length(text, precision.value_or(limit));
                if (!length) {
                    problem = "wsprintfA: the text for %s (" + hex_address(text) +
                              ") lies outside the memory the module may read";
                    break;
                }
                body.assign(text, *length);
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

int format_wsprintf(char* out, const char* format, va_list args) {
    const HostEntryScope scope;
    std::string text, problem;
    try {
        if (format != nullptr) {
            if (!text_length(format, SIZE_MAX - 1)) {
                report("wsprintfA: the format (" + hex_address(format) +
                       ") is no text in the module's memory");
                return 0;
            }
            text = win32_format(format, args, problem);
        }
    } catch (...) {
        text.clear();  // nothing may unwind into the module's frames
    }
    if (!problem.empty()) report(problem);
    const std::size_t length = std::min(text.size(), WSPRINTF_LIMIT - 1);
    if (room(out, ACCESS_WRITE) < length + 1) {
        report("wsprintfA: the buffer (" + hex_address(out) + ") does not hold the " +
               std::to_string(length + 1) + " bytes of the text in memory the module may write");
        return 0;
    }
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
    return static_cast<int>(length);
}

// Walks the format as the C library will and checks every argument it follows: each %s text must lie in
// memory the module may read, %n (which writes through a pointer) and unknown conversions are refused, and
// widths stay modest. Returns what is wrong, or an empty text.
std::string c_format_problem(const char* format, va_list args) {
    constexpr std::size_t max_width = 65536;
    auto number = [&](const char*& at, std::size_t& value) {
        for (value = 0; *at >= '0' && *at <= '9'; ++at)
            value = std::min<std::size_t>(value * 10 + (*at - '0'), max_width + 1);
    };
    for (const char* at = format; *at != '\0'; ++at) {
        if (*at != '%') continue;
        if (*++at == '%') continue;
        const char* conversion = at - 1;
        auto refused = [&](const std::string& why) {
            return "sprintf: the conversion \"" + std::string(conversion, strnlen(conversion, 8)) + "\" " +
                   why;
        };
        while (*at != '\0' && std::strchr("-+ #0'", *at) != nullptr) ++at;
        std::size_t width = 0, precision = SIZE_MAX;
        if (*at == '*') {
            ++at;
            (void)va_arg(args, int);
        } else {
            number(at, width);
            if (*at == '$') return refused("names its argument by number, which the stand-in does not allow");
        }
        if (*at == '.') {
            ++at;
            if (*at == '*') {
                ++at;
                (void)va_arg(args, int);
            } else {
                number(at, precision);
            }
        }
        if (width > max_width || (precision != SIZE_MAX && precision > max_width))
            return refused("asks for more than " + std::to_string(max_width) + " characters");
        int longs = 0;
        bool long_double = false;
        for (;; ++at) {
            if (*at == 'h' || *at == 'z' || *at == 't') continue;
            if (*at == 'l') {
                ++longs;
                continue;
            }
            if (*at == 'L') {
                long_double = true;
                continue;
            }
            if (*at == 'j' || *at == 'q') {
                longs = 2;
                continue;
            }
            break;
        }
        switch (*at) {
            case 'd':
            case 'i':
            case 'o':
            case 'u':
            case 'x':
            case 'X':
                if (longs >= 2)
                    (void)va_arg(args, long long);
                else
                    (void)va_arg(args, int);
                break;
            case 'c':
                (void)va_arg(args, int);
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                if (long_double)
                    (void)va_arg(args, long double);
                else
                    (void)va_arg(args, double);
                break;
            case 'p':
                (void)va_arg(args, void*);
                break;
            case 's': {
                const char* text = va_arg(args, const char*);
                if (longs == 1) return refused("reads a wide text, which the stand-in does not offer");
                if (text != nullptr && !text_length(text, precision == SIZE_MAX ? SIZE_MAX - 1 : precision))
                    return refused("reads a text at " + hex_address(text) +
                                   ", outside the memory the module may read");
                break;
            }
            case 'n':
                return refused("writes through a pointer, which the stand-in does not allow");
            case '\0':
                return refused("is cut off by the end of the format");
            default:
                return refused("is none the stand-in knows");
        }
    }
    return {};
}

// Formats as the C library here does. MSVCRT differs only where the modules do not go: infinities and
// NaN ("1.#INF") and the three-digit exponents of %e.
int format_sprintf(char* out, const char* format, va_list arguments) {
    const HostEntryScope scope;
    if (out == nullptr || format == nullptr) return -1;
    try {
        if (!text_length(format, SIZE_MAX - 1)) {
            report("sprintf: the format (" + hex_address(format) + ") is no text in the module's memory");
            return -1;
        }
        va_list args;
        va_copy(args, arguments);
        const std::string problem = c_format_problem(format, args);
        va_end(args);
        if (!problem.empty()) {
            report(problem);
            return -1;
        }
        char text[SPRINTF_LIMIT];
        va_copy(args, arguments);
        const int full = std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        const std::size_t written =
            full < 0 ? 0 : std::min(static_cast<std::size_t>(full), SPRINTF_LIMIT - 1);
        if (room(out, ACCESS_WRITE) < written + 1) {
            report("sprintf: the buffer (" + hex_address(out) + ") does not hold the " +
                   std::to_string(written + 1) + " bytes of the text in memory the module may write");
            return -1;
        }
        if (full < 0) {
            out[0] = '\0';
            return -1;
        }
        std::memcpy(out, text, written);
        out[written] = '\0';
        if (written < static_cast<std::size_t>(full))
            report("sprintf with format \"" + std::string(format) + "\" made " + std::to_string(full) +
                   " characters; the stand-in wrote the first " + std::to_string(written));
        return static_cast<int>(written);
    } catch (...) {
        return -1;  // nothing may unwind into the module's frames
    }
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
// and what the loader binds a .gau's USER32 wsprintfA and MSVCRT sprintf to. Every pointer they follow is
// checked to lie in memory the module may use; nothing unwinds into the module's frames.
int WIN32_CDECL wsprintfA(char* out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = standin::format_wsprintf(out, format, args);
    va_end(args);
    standin::leave_to_module_code();
    return length;
}

int WIN32_CDECL crt_sprintf(char* out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = standin::format_sprintf(out, format, args);
    va_end(args);
    standin::leave_to_module_code();
    return length;
}
