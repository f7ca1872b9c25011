/*
 * Turns fuzz events and sequences into their line text and back. to_text writes each kind's fixed
 * arguments and quotes gauge titles. parse_event splits a line with words_of and looks up the verb
 * in kind_names; the two-word sound verbs are handled separately. It then checks the word count
 * and parses each argument as a range-checked integer or an exact double. parse_sequence also
 * handles the binary line, blank lines and comment lines, and puts the line number in front of
 * each error. Any text value_text writes reads back through parse_value to the same bits.
 */
#include "events.h"

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace fuzz {
namespace {

// sound_load and sound_play are not listed because their text is two words. to_text and
// parse_event handle them before this table is used.
struct KindName {
    EventKind kind;
    const char* name;
};
constexpr KindName kind_names[] = {
    {EventKind::token, "token"},     {EventKind::named_var, "var"},
    {EventKind::install, "install"}, {EventKind::initialize, "initialize"},
    {EventKind::update, "update"},   {EventKind::generate, "generate"},
    {EventKind::draw, "draw"},       {EventKind::render, "render"},
    {EventKind::query, "query"},     {EventKind::kill, "kill"},
    {EventKind::service, "service"}, {EventKind::click, "click"},
};

// The quotes make words_of keep a title with spaces as one word.
std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Writes eight uppercase hex digits, e.g. 536870912 becomes 0x20000000, which parse_integer reads
// back through its 0x branch.
std::string hex32(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIX32, value);
    return text;
}

// Splits a line into words; a word in double quotes may hold spaces.
std::vector<std::string> words_of(std::string_view line) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
        if (line[at] == ' ' || line[at] == '\t') {
            ++at;
            continue;
        }
        // A quoted word ends at the next quote. Anything right after that quote starts a new word,
        // so "a"b gives a and b, and "" gives an empty word.
        if (line[at] == '"') {
            const std::size_t end = line.find('"', at + 1);
            if (end == std::string_view::npos)
                throw std::invalid_argument("a quoted title has no closing quote");
            words.emplace_back(line.substr(at + 1, end - at - 1));
            at = end + 1;
        } else {
            std::size_t end = at;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
            words.emplace_back(line.substr(at, end - at));
            at = end;
        }
    }
    return words;
}

// A 0x prefix followed by at least one character is read as unsigned hex, anything else as signed
// decimal. The bounds are inclusive. For example, 0xFFFFFFFF gives 4294967295, which is accepted
// for 0 to UINT32_MAX. 0x alone is read as decimal; it stops at the x and is rejected.
std::int64_t parse_integer(const std::string& text, std::int64_t lowest, std::int64_t highest) {
    if (text.empty()) throw std::invalid_argument("a number is missing");
    // strtoll and strtoull set errno only when a value is out of range, so errno is cleared first
    // to make the check below meaningful.
    errno = 0;
    char* end = nullptr;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const long long value = hex ? static_cast<long long>(std::strtoull(text.c_str(), &end, 16))
                                : std::strtoll(text.c_str(), &end, 10);
    // *end must be the terminator, so trailing text such as 12abc is rejected and not read as 12.
    if (errno != 0 || *end != '\0' || value < lowest || value > highest)
        throw std::invalid_argument("\"" + text + "\" is not a number from " + std::to_string(lowest) +
                                    " to " + std::to_string(highest));
    return value;
}

}  // namespace

std::string binary_text(Binary binary) {
    return binary == Binary::gau ? "gau" : "so";
}

// Only the canonical quiet NaN becomes "nan". Negative, signalling and payload NaNs skip the
// decimal branch and are written as hex bits, because "nan" would read back as the canonical one.
// Finite values use %.17g, e.g. 120.5 gives "120.5". The hex form is kept for any value whose text
// would not read back to the same bits.
std::string value_text(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    if (bits == std::bit_cast<std::uint64_t>(std::numeric_limits<double>::quiet_NaN())) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    if (!std::isnan(value)) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", value);
        if (std::bit_cast<std::uint64_t>(std::strtod(text, nullptr)) == bits) return text;
    }
    char text[24];
    std::snprintf(text, sizeof text, "0x%016" PRIX64, bits);
    return text;
}

// A word of exactly 18 characters starting with 0x is taken as the raw 64 bits of the double. The
// empty word is excluded because strtod would consume nothing, leave *end at the terminator, and
// so return 0.
double parse_value(std::string_view text) {
    const std::string word(text);
    if (word == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (word == "inf") return std::numeric_limits<double>::infinity();
    if (word == "-inf") return -std::numeric_limits<double>::infinity();
    char* end = nullptr;
    if (word.size() == 18 && word[0] == '0' && word[1] == 'x') {
        const std::uint64_t bits = std::strtoull(word.c_str() + 2, &end, 16);
        if (*end == '\0') return std::bit_cast<double>(bits);
    } else if (!word.empty()) {
        const double value = std::strtod(word.c_str(), &end);
        if (*end == '\0') return value;
    }
    throw std::invalid_argument("\"" + word +
                                "\" is no value (a number, nan, inf, -inf or 0x and 16 hex digits)");
}

// Kinds with arguments have their own format. Kinds whose only argument is a gauge title fall
// through to the table. "?" is reached only for a kind value outside the enumeration.
std::string to_text(const Event& event) {
    switch (event.kind) {
        case EventKind::token:
            return "token " + std::to_string(event.token) + " " + value_text(event.value);
        case EventKind::named_var:
            return "var " + event.name + " " + std::to_string(event.number);
        case EventKind::generate:
            return "generate " + quoted(event.gauge) + " " + std::to_string(event.number);
        case EventKind::render:
            return "render " + quoted(event.gauge) + (event.night ? " night" : " day");
        case EventKind::service:
            return "service " + quoted(event.gauge) + " " + std::to_string(event.number) + " " +
                   std::to_string(event.data);
        case EventKind::click:
            return "click " + quoted(event.gauge) + " " + std::to_string(event.x) + " " +
                   std::to_string(event.y) + " " + hex32(event.flags) + (event.null_point ? " null" : "");
        case EventKind::sound_load:
            return "sound load " + std::to_string(event.number);
        case EventKind::sound_play:
            return "sound play " + std::to_string(event.number);
        default:
            break;
    }
    for (const auto& [kind, name] : kind_names)
        if (kind == event.kind) return std::string(name) + " " + quoted(event.gauge);
    return "?";
}

Event parse_event(std::string_view line) {
    const std::vector<std::string> words = words_of(line);
    if (words.empty()) throw std::invalid_argument("an empty line is no event");
    // The bounds count the verb as well, so the message subtracts one. For example, need(5, 6) for
    // click reports "takes 4 to 5 arguments".
    auto need = [&](std::size_t lowest, std::size_t highest) {
        if (words.size() < lowest || words.size() > highest)
            throw std::invalid_argument("\"" + words[0] + "\" takes " + std::to_string(lowest - 1) +
                                        (lowest == highest ? "" : " to " + std::to_string(highest - 1)) +
                                        " arguments");
    };
    Event event;
    const std::string& verb = words[0];
    // sound is checked before the table lookup because its verb is not in kind_names.
    if (verb == "sound") {
        need(3, 3);
        if (words[1] != "load" && words[1] != "play")
            throw std::invalid_argument("sound takes load or play, not \"" + words[1] + "\"");
        event.kind = words[1] == "load" ? EventKind::sound_load : EventKind::sound_play;
        event.number = parse_integer(words[2], INT32_MIN, INT32_MAX);
        return event;
    }
    bool known = false;
    // The names in the table are distinct, so at most one entry matches even though the loop does
    // not stop early.
    for (const auto& [kind, name] : kind_names)
        if (verb == name) {
            event.kind = kind;
            known = true;
        }
    if (!known) throw std::invalid_argument("\"" + verb + "\" is no event");
    switch (event.kind) {
        case EventKind::token:
            need(3, 3);
            event.token = static_cast<std::int32_t>(parse_integer(words[1], INT32_MIN, INT32_MAX));
            event.value = parse_value(words[2]);
            break;
        case EventKind::named_var:
            need(3, 3);
            event.name = words[1];
            event.number = parse_integer(words[2], INT32_MIN, INT32_MAX);
            break;
        case EventKind::generate:
            need(3, 3);
            event.gauge = words[1];
            // The phase is checked against the unsigned 32-bit range but stored in the 64-bit
            // number field.
            event.number = parse_integer(words[2], 0, UINT32_MAX);
            break;
        case EventKind::render:
            need(3, 3);
            event.gauge = words[1];
            if (words[2] != "day" && words[2] != "night")
                throw std::invalid_argument("render takes day or night, not \"" + words[2] + "\"");
            event.night = words[2] == "night";
            break;
        case EventKind::service:
            need(4, 4);
            event.gauge = words[1];
            event.number = parse_integer(words[2], 0, UINT32_MAX);
            event.data = static_cast<std::uint32_t>(parse_integer(words[3], 0, UINT32_MAX));
            break;
        case EventKind::click:
            need(5, 6);
            event.gauge = words[1];
            event.x = static_cast<std::int32_t>(parse_integer(words[2], INT32_MIN, INT32_MAX));
            event.y = static_cast<std::int32_t>(parse_integer(words[3], INT32_MIN, INT32_MAX));
            event.flags = static_cast<std::uint32_t>(parse_integer(words[4], 0, UINT32_MAX));
            // An optional sixth word must be exactly null; it sets null_point.
            if (words.size() == 6) {
                if (words[5] != "null") throw std::invalid_argument("a click ends with null or nothing");
                event.null_point = true;
            }
            break;
        // install, initialize, update, draw, query and kill take just the gauge's title.
        default:
            need(2, 2);
            event.gauge = words[1];
            break;
    }
    return event;
}

std::string to_text(const Sequence& sequence) {
    std::string text = "binary " + binary_text(sequence.binary) + "\n";
    for (const Event& event : sequence.events) text += to_text(event) + "\n";
    return text;
}

// A binary line may appear anywhere, and the last one wins. Without one, the sequence uses
// shared_object. Numbers count every line, including blank and comment lines, so errors point at
// the right line of the file. A trailing \r is removed so files with CRLF line ends read the same.
Sequence parse_sequence(std::string_view text) {
    Sequence sequence;
    std::istringstream in{std::string(text)};
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        try {
            // Only "binary " with a space takes this branch. A bare "binary" goes on to
            // parse_event and is rejected as no event.
            if (line.compare(first, 7, "binary ") == 0) {
                const std::string which = line.substr(first + 7);
                if (which != "so" && which != "gau") throw std::invalid_argument("binary is so or gau");
                sequence.binary = which == "gau" ? Binary::gau : Binary::shared_object;
                continue;
            }
            sequence.events.push_back(parse_event(line));
        } catch (const std::invalid_argument& error) {
            throw std::invalid_argument("line " + std::to_string(number) + ": " + error.what());
        }
    }
    return sequence;
}

}  // namespace fuzz
