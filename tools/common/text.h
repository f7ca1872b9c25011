// Small pieces of text handling the programs share: trimming, lower case, numbers read from text, and how
// far apart two words are.
#pragma once

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

namespace common {

// The text without white space at either end.
std::string_view trim(std::string_view text);

// The text in lower case (ASCII letters only, as file names and keys are compared).
std::string lower(std::string_view text);

enum class Number { ok, malformed, out_of_range };

// A whole number of the integer type, white space around it allowed, told apart from one that is too large
// for the type. `result` is written only when the text is a number.
template <class Integer>
Number whole_number(std::string_view text, Integer& result) {
    text = trim(text);
    if (text.empty()) return Number::malformed;
    Integer value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) return Number::malformed;
    if (error == std::errc::result_out_of_range) return Number::out_of_range;
    if (error != std::errc()) return Number::malformed;
    result = value;
    return Number::ok;
}

// Any number strtod reads, white space around it allowed; "nan" and "inf" too, as a gauge must cope with
// them.
bool real_number(std::string_view text, double& result);

// How many single-character edits turn one word into the other.
std::size_t edit_distance(std::string_view a, std::string_view b);

}  // namespace common
