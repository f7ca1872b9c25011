#include "panel_config.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>

#include "tools/common/text.h"

namespace gaugeview {
namespace {

using common::lower;
using common::trim;

// Empty text is not all digits, so a bare "window" or "gauge" is rejected.
bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// "window07" gives "07"; anything else gives nothing.
std::optional<std::string> window_id(std::string_view name) {
    // Leading zeros are kept, so "window7" and "Window07" are different windows.
    const std::string key = lower(trim(name));
    if (!key.starts_with("window") || !all_digits(std::string_view(key).substr(6))) return std::nullopt;
    return key.substr(6);
}

bool gauge_key(std::string_view key) {
    const std::string name = lower(key);
    // "Gauge00" and "gauge12" count as gauge keys, while "gauge" and "gauge1a" do not.
    return name.starts_with("gauge") && all_digits(std::string_view(name).substr(5));
}

// Each part is trimmed and still points into text. "a,,b" gives three parts with an empty middle
// one, and empty text gives one empty part.
std::vector<std::string_view> split_commas(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto comma = text.find(',');
        parts.push_back(trim(text.substr(0, comma)));
        if (comma == std::string_view::npos) return parts;
        text.remove_prefix(comma + 1);
    }
}

// A whole number for one of the line's fields; the error names the field.
int whole_number(std::string_view text, const char* field, bool positive) {
    int value = 0;
    const char* begin = text.data();
    // from_chars accepts a leading '-' but not '+', so a '+' is stepped over before parsing.
    if (!text.empty() && text.front() == '+') ++begin;
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    // The number must fill the whole field: "12px" fails, and so does a value outside int's range.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw PanelLineError{0, std::string(field) + " \"" + std::string(text) + "\" is not a whole number"};
    if (positive && value <= 0)
        throw PanelLineError{0, std::string(field) + " " + std::to_string(value) + " is not above 0"};
    // The limit applies in both directions, so x and y may be negative only down to
    // -MAX_PANEL_PIXELS.
    if (value < -MAX_PANEL_PIXELS || value > MAX_PANEL_PIXELS)
        throw PanelLineError{0, std::string(field) + " " + std::to_string(value) + " is beyond " +
                                    std::to_string(MAX_PANEL_PIXELS) + " pixels"};
    return value;
}

PanelPlacement placement(std::string_view key, std::string_view value) {
    constexpr const char* FORM = "expected module!title, x, y[, width[, height]]";
    // "Clock!Main, 10, 20, 200" gives module Clock, title Main, x 10, y 20, width 200 and no
    // height.
    const auto parts = split_commas(value);
    if (parts.size() < 3 || parts.size() > 5)
        throw PanelLineError{
            0, std::to_string(parts.size()) + (parts.size() == 1 ? " field" : " fields") + " where " + FORM};
    PanelPlacement placed{.key = lower(key)};
    const std::string_view names = parts[0];
    const auto bang = names.find('!');
    // Without '!' the whole first field is the module, and the title stays empty for place to
    // resolve.
    placed.module = std::string(trim(names.substr(0, bang)));
    if (bang != std::string_view::npos) placed.title = std::string(trim(names.substr(bang + 1)));
    if (placed.module.empty()) throw PanelLineError{0, std::string("no module named: ") + FORM};
    // The module must be a plain name inside the gauges folder, with no path separator, drive
    // colon, "." or "..".
    if (placed.module.find_first_of("/\\:") != std::string::npos || placed.module == "." ||
        placed.module == "..")
        throw PanelLineError{0, "module \"" + placed.module + "\" is not a file name in the gauges folder"};
    if (bang != std::string_view::npos && placed.title.empty())
        throw PanelLineError{0, "no gauge title after \"" + placed.module + "!\""};
    placed.x = whole_number(parts[1], "x", false);
    placed.y = whole_number(parts[2], "y", false);
    // Height is read only as the fifth field, so it never appears without a width.
    if (parts.size() > 3) placed.width = whole_number(parts[3], "width", true);
    if (parts.size() > 4) placed.height = whole_number(parts[4], "height", true);
    return placed;
}

// The encoding a text of 16 or 32 bits a character is in, told by its byte-order mark or, without one, by
// the zero bytes around its first characters (panel files start with ASCII); nothing for a text of bytes.
std::optional<std::string> wide_encoding(std::string_view text) {
    const auto starts = [&](std::string_view bytes) { return text.starts_with(bytes); };
    using namespace std::string_view_literals;
    // The UTF-32 little-endian mark is checked first because its first two bytes are also the
    // UTF-16 mark.
    if (starts("\xFF\xFE\0\0"sv) || starts("\0\0\xFE\xFF"sv)) return "UTF-32";
    if (starts("\xFF\xFE"sv) || starts("\xFE\xFF"sv)) return "UTF-16";
    if (text.size() < 4) return std::nullopt;
    const auto zero = [&](std::size_t at) { return text[at] == '\0'; };
    // An ASCII character in UTF-32 takes four bytes, three of them zero: one nonzero byte then
    // three zeros for little-endian, the reverse for big-endian.
    if ((!zero(0) && zero(1) && zero(2) && zero(3)) || (zero(0) && zero(1) && zero(2) && !zero(3)))
        return "UTF-32";
    // Two ASCII characters in UTF-16 alternate zero and nonzero bytes, with the zeros after each
    // character for little-endian and before it for big-endian.
    if ((!zero(0) && zero(1) && !zero(2) && zero(3)) || (zero(0) && !zero(1) && zero(2) && !zero(3)))
        return "UTF-16";
    return std::nullopt;
}

}  // namespace

PanelConfig parse_panel_config(std::string_view text) {
    PanelConfig config;
    if (const auto wide = wide_encoding(text)) {
        config.errors.push_back(
            {0, "the file is " + *wide + " text, which the simulator cannot read; save it as ANSI or UTF-8"});
        return config;
    }
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::map<std::string, std::string> titles;  // window id -> title from [Window Titles]
    enum class Section { other, titles, window } section = Section::other;
    std::string window;
    // number counts lines from 1, and a "\r\n" pair counts as one line break.
    int number = 0;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        std::string_view line = text.substr(start, end - start);
        // A "\r\n" pair is skipped as one break, and a lone '\r' or '\n' as one each.
        start = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
        ++number;
        // Everything after "//" is dropped, even inside a value.
        if (const auto comment = line.find("//"); comment != std::string_view::npos)
            line = line.substr(0, comment);
        line = trim(line);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            const auto close = line.find(']');
            // Without a ']' the rest of the line is taken as the section name.
            const std::string_view name =
                trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
            // Any other section resets the state to other, so its lines are ignored until the next
            // known header.
            section = Section::other;
            if (lower(name) == "window titles") {
                section = Section::titles;
            } else if (auto id = window_id(name)) {
                section = Section::window;
                window = *id;
                const bool known = std::any_of(config.windows.begin(), config.windows.end(),
                                               [&](const PanelWindow& w) { return w.id == window; });
                // A repeated [WindowNN] header adds no second window. Its lines join the first
                // one, whose line number is kept.
                if (!known) config.windows.push_back({.id = window, .title = {}, .line = number});
            }
        } else if (const auto equals = line.find('='); section == Section::titles) {
            if (equals != std::string_view::npos)
                if (auto id = window_id(line.substr(0, equals)))
                    titles[*id] = std::string(trim(line.substr(equals + 1)));
        } else if (section == Section::window) {
            // Without '=' the key is the line's first word.
            const std::string_view key = equals != std::string_view::npos
                                             ? trim(line.substr(0, equals))
                                             : line.substr(0, line.find_first_of(" \t"));
            // Only gaugeNN keys are read, and other keys in a window section are ignored.
            if (gauge_key(key)) {
                try {
                    if (equals == std::string_view::npos)
                        throw PanelLineError{0, "no '=' after " + std::string(key)};
                    PanelPlacement placed = placement(key, line.substr(equals + 1));
                    placed.line = number;
                    placed.window = window;
                    config.placements.push_back(std::move(placed));
                } catch (PanelLineError& error) {
                    error.line = number;
                    config.errors.push_back(std::move(error));
                }
            }
        }
    }
    for (PanelWindow& w : config.windows) {
        auto found = titles.find(w.id);
        // A missing or empty title falls back to "Window" plus the id, such as "Window07".
        w.title = found != titles.end() && !found->second.empty() ? found->second : "Window" + w.id;
    }
    // The "nothing placed" error is added only when the parse reported nothing else.
    if (config.placements.empty() && config.errors.empty())
        config.errors.push_back({0,
                                 "no line places a gauge: a [WindowNN] section with lines "
                                 "gaugeNN=module!title, x, y is needed"});
    return config;
}

}  // namespace gaugeview
