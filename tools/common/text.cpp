/*
 * Implements the helpers declared in text.h. Trimming and lowering test each byte as unsigned
 * char, so bytes above 127 are safe to pass to the C classification functions. real_number
 * succeeds only when strtod consumes the whole trimmed text. edit_distance keeps a single row of
 * the usual distance table.
 */
#include "text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace common {

std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

std::string lower(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

bool real_number(std::string_view text, double& result) {
    const std::string copy(trim(text));
    if (copy.empty()) return false;
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // Trailing text, as in "3.5x", leaves end short of the copy's end, so the call fails without
    // writing result.
    if (end != copy.c_str() + copy.size()) return false;
    result = value;
    return true;
}

std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // diagonal holds the previous row's entry at j-1, the cost of a substitution; above saves
        // row[j] before it is overwritten.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace common
