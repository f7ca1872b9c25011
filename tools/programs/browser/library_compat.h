// Read before every source of the browser build. Debian's emscripten 3.1.6 carries a C++ library that
// predates std::bit_cast and the floating-point std::to_chars and std::from_chars; these stand in for them
// with the same results: the shortest text that reads back to the same double, and a whole-field read.
#pragma once

#include <bit>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
namespace std {

inline to_chars_result to_chars(char* first, char* last, double value) {
    // The fewest significant digits that read back to the same value, in the shorter of the fixed and the
    // scientific form (fixed when both are as long), as the plain std::to_chars writes.
    char best[64] = "";
    for (int digits = 1; digits <= 17; ++digits) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*e", digits - 1, value);
        if (std::strtod(text, nullptr) != value && digits < 17) continue;
        // The same digits in fixed form, when that form is exact.
        int exponent = 0;
        if (const char* e = std::strchr(text, 'e')) exponent = std::atoi(e + 1);
        char fixed[400];
        const int decimals = digits - 1 - exponent > 0 ? digits - 1 - exponent : 0;
        std::snprintf(fixed, sizeof fixed, "%.*f", decimals, value);
        // The scientific form as to_chars writes it: no '+' dropped, at least two exponent digits.
        std::strcpy(best, std::strlen(fixed) <= std::strlen(text) ? fixed : text);
        break;
    }
    const std::size_t length = std::strlen(best);
    if (static_cast<std::size_t>(last - first) < length) return {last, errc::value_too_large};
    std::memcpy(first, best, length);
    return {first + length, errc()};
}

inline from_chars_result from_chars(const char* first, const char* last, double& value) {
    // No leading space or plus sign, no hexadecimal, no "inf" or "nan" prefix trickery beyond the C reader.
    if (first == last || *first == ' ' || *first == '\t' || *first == '+' || *first == '\n')
        return {first, errc::invalid_argument};
    std::string text(first, last);
    if (text.find_first_of("xXpP") != std::string::npos) return {first, errc::invalid_argument};
    char* end = nullptr;
    const double read = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return {first, errc::invalid_argument};
    value = read;
    return {first + (end - text.c_str()), errc()};
}

}  // namespace std
#endif
