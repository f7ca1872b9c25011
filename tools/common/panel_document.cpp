/*
 * Holds a panel configuration as its raw lines, each with its own line end, and derives the parsed
 * PanelConfig from them. The constructor splits the bytes and calls read(), which rebuilds config_
 * from scratch. Each edit (place_gauge, add_gauge, remove_gauge) checks its input, then changes
 * only lines_ and calls read() again, so config_ follows the text after each edit. Line numbers in
 * config_ are 1-based indexes into lines_, which is how edits find the line they change. The
 * helpers throw PanelLineError or a plain string, which read() records and then reads on.
 */
#include "panel_document.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <stdexcept>

#include "text.h"

namespace panel_file {
namespace {

using common::lower;
using common::trim;

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// True only for a non-empty run of ASCII digits, so a bare "window" or "gauge" with no number is
// not a key.
bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// "window07" gives "07"; anything else gives nothing.
std::optional<std::string> window_id(std::string_view name) {
    // Trimmed and lower-cased first, so "WINDOW07" and " window07 " give the same id; leading
    // zeros are kept, so "07" and "7" are different windows.
    const std::string key = lower(trim(name));
    if (!key.starts_with("window") || !all_digits(std::string_view(key).substr(6))) return std::nullopt;
    return key.substr(6);
}

// Unlike window_id this does not trim, so callers pass a trimmed key; "Gauge12" passes, "gauge"
// and "gauge1a" do not.
bool gauge_key(std::string_view key) {
    const std::string name = lower(key);
    return name.starts_with("gauge") && all_digits(std::string_view(name).substr(5));
}

// Always returns at least one part: "" gives one empty part and "a," gives "a" and "", so part
// counts match the commas written.
std::vector<std::string_view> split_commas(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto comma = text.find(',');
        parts.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos) return parts;
        text.remove_prefix(comma + 1);
    }
}

// A whole number for one of the line's fields; the error names the field.
int whole_number(std::string_view text, const char* field, bool positive) {
    int value = 0;
    const char* begin = text.data();
    // std::from_chars does not take a leading '+', so it is stepped over here; "+12" reads as 12.
    if (!text.empty() && text.front() == '+') ++begin;
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw PanelLineError{0, std::string(field) + " \"" + std::string(text) + "\" is not a whole number"};
    if (positive && value <= 0)
        throw PanelLineError{0, std::string(field) + " " + std::to_string(value) + " is not above 0"};
    if (value < -MAX_PANEL_PIXELS || value > MAX_PANEL_PIXELS)
        throw PanelLineError{0, std::string(field) + " " + std::to_string(value) + " is beyond " +
                                    std::to_string(MAX_PANEL_PIXELS) + " units"};
    return value;
}

PanelPlacement placement(std::string_view key, std::string_view value) {
    constexpr const char* FORM = "expected module!title, x, y[, width[, height]]";
    auto parts = split_commas(value);
    for (auto& part : parts) part = trim(part);
    // Names, x and y, then an optional width and height; "airspeed, 10" has 2 fields and is
    // rejected.
    if (parts.size() < 3 || parts.size() > 5)
        throw PanelLineError{
            0, std::to_string(parts.size()) + (parts.size() == 1 ? " field" : " fields") + " where " + FORM};
    PanelPlacement placed{.key = lower(key)};
    const std::string_view names = parts[0];
    const auto bang = names.find('!');
    // Without '!', find gives npos, so the whole first field is the module and the title stays
    // empty.
    placed.module = std::string(trim(names.substr(0, bang)));
    if (bang != std::string_view::npos) placed.title = std::string(trim(names.substr(bang + 1)));
    if (placed.module.empty()) throw PanelLineError{0, std::string("no module named: ") + FORM};
    if (placed.module.find_first_of("/\\:") != std::string::npos || placed.module == "." ||
        placed.module == "..")
        throw PanelLineError{0, "module \"" + placed.module + "\" is not a file name in the gauges folder"};
    if (bang != std::string_view::npos && placed.title.empty())
        throw PanelLineError{0, "no gauge title after \"" + placed.module + "!\""};
    // x and y may be negative; width and height, when written, must be above 0.
    placed.x = whole_number(parts[1], "x", false);
    placed.y = whole_number(parts[2], "y", false);
    if (parts.size() > 3) placed.width = whole_number(parts[3], "width", true);
    if (parts.size() > 4) placed.height = whole_number(parts[4], "height", true);
    return placed;
}

// size_mm=W,H or size_mm=W; throws the problem.
void read_size(std::string_view value, PanelWindow& window) {
    // Problems are thrown as a plain std::string, which read() keeps in size_problem rather than
    // in config_.errors.
    auto parts = split_commas(value);
    if (parts.size() > 2)
        throw std::string("size_mm has " + std::to_string(parts.size()) + " fields where W,H is expected");
    try {
        window.size_width = whole_number(trim(parts[0]), "size_mm's width", true);
        if (parts.size() == 2) window.size_height = whole_number(trim(parts[1]), "size_mm's height", true);
    } catch (const PanelLineError& error) {
        // The width may already be set when the height fails ("800,abc"), so both are cleared: an
        // unreadable value leaves neither set.
        window.size_width.reset();
        window.size_height.reset();
        throw error.text;
    }
}

// The encoding a text of 16 or 32 bits a character is in, told by its byte-order mark or, without one, by
// the zero bytes around its first characters (panel files start with ASCII); nothing for a text of bytes.
std::optional<std::string> wide_encoding(std::string_view text) {
    const auto starts = [&](std::string_view bytes) { return text.starts_with(bytes); };
    using namespace std::string_view_literals;
    // The 4-byte UTF-32 little-endian mark is tested first because it begins with the same FF FE
    // as the UTF-16 one.
    if (starts("\xFF\xFE\0\0"sv) || starts("\0\0\xFE\xFF"sv)) return "UTF-32";
    if (starts("\xFF\xFE"sv) || starts("\xFE\xFF"sv)) return "UTF-16";
    if (text.size() < 4) return std::nullopt;
    const auto zero = [&](std::size_t at) { return text[at] == '\0'; };
    // One nonzero byte beside three zeros is one ASCII character in 32 bits, little- or
    // big-endian; alternating zeros are ASCII in 16 bits.
    if ((!zero(0) && zero(1) && zero(2) && zero(3)) || (zero(0) && zero(1) && zero(2) && !zero(3)))
        return "UTF-32";
    if ((!zero(0) && zero(1) && !zero(2) && zero(3)) || (zero(0) && !zero(1) && zero(2) && !zero(3)))
        return "UTF-16";
    return std::nullopt;
}

// The part of a line the reader takes: before any `//` comment.
std::string_view without_comment(std::string_view line) {
    return line.substr(0, line.find("//"));
}

// These counts let place_gauge carry a field's spacing over to the number it rewrites.
std::size_t leading_space(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && std::isspace(static_cast<unsigned char>(text[n]))) ++n;
    return n;
}

std::size_t trailing_space(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && std::isspace(static_cast<unsigned char>(text[text.size() - 1 - n]))) ++n;
    return n;
}

// Applies the limits read() applies, throwing std::invalid_argument before any line changes. A
// height without a width is refused because fields are positional: a fourth field is read as a
// width.
void check_place(const GaugePlace& place) {
    const auto check = [](int value, const char* what, bool positive) {
        if ((positive && value <= 0) || value < -MAX_PANEL_PIXELS || value > MAX_PANEL_PIXELS)
            throw std::invalid_argument(std::string(what) + " " + std::to_string(value) + " is not " +
                                        (positive ? "from 1" : "from -" + std::to_string(MAX_PANEL_PIXELS)) +
                                        " to " + std::to_string(MAX_PANEL_PIXELS));
    };
    check(place.x, "x", false);
    check(place.y, "y", false);
    if (place.height && !place.width) throw std::invalid_argument("a height is written only after a width");
    if (place.width) check(*place.width, "width", true);
    if (place.height) check(*place.height, "height", true);
}

}  // namespace

// Example: names "airtemp!T", x 320, y 10, width 120 gives "airtemp!T, 320, 10, 120"; names is
// written unchanged.
std::string gauge_value(const std::string& names, const GaugePlace& place) {
    std::string value = names + ", " + std::to_string(place.x) + ", " + std::to_string(place.y);
    if (place.width) value += ", " + std::to_string(*place.width);
    if (place.height) value += ", " + std::to_string(*place.height);
    return value;
}

PanelDocument::PanelDocument(std::string_view bytes) {
    if (bytes.starts_with(BYTE_ORDER_MARK)) {
        mark_ = BYTE_ORDER_MARK;
        bytes.remove_prefix(BYTE_ORDER_MARK.size());
    }
    // A CR LF pair is one end, a lone CR or LF another, and the last piece may have none. Example:
    // "a\r\nb\nc" gives ("a","\r\n"), ("b","\n"), ("c",""); empty input gives no lines.
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t end = std::min(bytes.find_first_of("\r\n", start), bytes.size());
        const std::size_t length = bytes.substr(end, 2) == "\r\n" ? 2 : end < bytes.size() ? 1 : 0;
        lines_.push_back(
            {std::string(bytes.substr(start, end - start)), std::string(bytes.substr(end, length))});
        start = end + length;
    }
    read();
}

std::string PanelDocument::bytes() const {
    // Mark, texts and ends together give back the constructor's bytes until an edit changes
    // lines_.
    std::string out = mark_;
    for (const Line& line : lines_) out.append(line.text).append(line.end);
    return out;
}

const std::string& PanelDocument::line(int number) const {
    if (number < 1 || number > line_count())
        throw std::invalid_argument("no line " + std::to_string(number) + " in the configuration");
    return lines_[static_cast<std::size_t>(number - 1)].text;
}

void PanelDocument::read() {
    // Cleared first because read() also runs after each edit and must keep nothing from the
    // previous text.
    config_ = {};
    // Wide text cannot be cut at its bytes; it is one error whatever its lines are.
    std::string start = mark_;
    // Rejoins lines with their ends to recover the file's first raw bytes, since a wide file's
    // zero bytes survive the split; at least eight bytes are gathered when there are that many.
    for (std::size_t i = 0; i < lines_.size() && start.size() < 8; ++i)
        start += lines_[i].text + lines_[i].end;
    // A UTF-8 mark already shows the file is not wide; a wide file yields this one error and no
    // windows or placements.
    if (mark_.empty())
        if (const auto wide = wide_encoding(start)) {
            config_.errors.push_back(
                {0, "the file is " + *wide +
                        " text, which the simulator cannot read; save it as ANSI or UTF-8"});
            return;
        }
    std::map<std::string, std::string> titles;  // window id -> title from [Window Titles]
    enum class Section { other, titles, window } section = Section::other;
    // Points into config_.windows and is set again right after each push_back there, so
    // reallocation never leaves it stale; it is non-null whenever section is window.
    PanelWindow* window = nullptr;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const int number = static_cast<int>(i) + 1;
        // Comments are cut before trimming, so a line with only a "//" comment is skipped like a
        // blank one.
        const std::string_view line = trim(without_comment(lines_[i].text));
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            const auto close = line.find(']');
            // close - 1 is the name's length because it starts at 1; without ']' the name runs to
            // the line's end.
            const std::string_view name =
                trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
            section = Section::other;
            if (lower(name) == "window titles") {
                section = Section::titles;
            } else if (auto id = window_id(name)) {
                section = Section::window;
                // A window whose section appears twice keeps one PanelWindow; its line stays the
                // first section's.
                auto known = std::find_if(config_.windows.begin(), config_.windows.end(),
                                          [&](const PanelWindow& w) { return w.id == *id; });
                if (known == config_.windows.end()) {
                    config_.windows.push_back({.id = *id, .title = {}, .line = number});
                    known = config_.windows.end() - 1;
                }
                window = &*known;
            }
            continue;
        }
        const auto equals = line.find('=');
        if (section == Section::titles) {
            // Only WindowNN= keys count; for a repeated id the last title wins.
            if (equals != std::string_view::npos)
                if (auto id = window_id(line.substr(0, equals)))
                    titles[*id] = std::string(trim(line.substr(equals + 1)));
            continue;
        }
        if (section != Section::window) continue;
        // Without '=' the key is the line's first word.
        const std::string_view key = equals != std::string_view::npos
                                         ? trim(line.substr(0, equals))
                                         : line.substr(0, line.find_first_of(" \t"));
        const std::string_view value = equals != std::string_view::npos ? trim(line.substr(equals + 1)) : "";
        const std::string name = lower(key);
        if (gauge_key(key)) {
            try {
                // A gauge key without '=' is reported as an error instead of being listed as
                // unused.
                if (equals == std::string_view::npos)
                    throw PanelLineError{0, "no '=' after " + std::string(key)};
                PanelPlacement placed = placement(key, value);
                placed.line = number;
                placed.window = window->id;
                config_.placements.push_back(std::move(placed));
            } catch (PanelLineError& error) {
                // The error gets its real line and the pass goes on with the next line.
                error.line = number;
                config_.errors.push_back(std::move(error));
            }
        } else if (name == "size_mm" && equals != std::string_view::npos && window->size_line == 0) {
            window->size_line = number;
            try {
                read_size(value, *window);
            } catch (const std::string& problem) {
                window->size_problem = problem;
            }
        } else if (name == "file" && equals != std::string_view::npos && window->file_line == 0) {
            window->file_line = number;
            window->file = std::string(value);
        } else if (name == "visible" && equals != std::string_view::npos) {
            // Every visible= line applies, so the last wins; any value but exactly "0" leaves the
            // window visible.
            window->visible = value != "0";
        } else {
            // Includes size_mm, file or visible written without '=', kept with their line and
            // spelling.
            window->unused.push_back({number, std::string(key)});
        }
    }
    // Titles are set after the pass because [Window Titles] may follow the window sections; an
    // empty or missing title gives "Window" plus the id.
    for (PanelWindow& w : config_.windows) {
        auto found = titles.find(w.id);
        w.title = found != titles.end() && !found->second.empty() ? found->second : "Window" + w.id;
    }
    // Added only when nothing else was reported, so a file whose every gauge line is bad shows
    // those errors instead.
    if (config_.placements.empty() && config_.errors.empty())
        config_.errors.push_back({0,
                                  "no line places a gauge: a [WindowNN] section with lines "
                                  "gaugeNN=module!title, x, y is needed"});
}

// Edits call this first only to refuse a number that is not a gauge line, before anything changes.
const PanelPlacement& PanelDocument::placement_at(int number) const {
    for (const PanelPlacement& placed : config_.placements)
        if (placed.line == number) return placed;
    throw std::invalid_argument("line " + std::to_string(number) + " places no gauge");
}

void PanelDocument::place_gauge(int number, const GaugePlace& place) {
    placement_at(number);
    check_place(place);
    std::string& text = lines_[static_cast<std::size_t>(number - 1)].text;
    // The line parsed as a placement, so it has an '=' and its key ends at the first one.
    const std::size_t equals = text.find('=');
    const std::string_view line = text;
    const std::string_view body = without_comment(line.substr(equals + 1));
    const std::string_view comment = line.substr(equals + 1 + body.size());
    // The line was accepted as a placement, so there are 3 to 5 fields and fields[2], the y field,
    // exists.
    const std::vector<std::string_view> fields = split_commas(body);
    // The spacing before the last field's end (before a comment, say) stays at the line's end.
    const std::string_view last_space =
        fields.back().substr(fields.back().size() - trailing_space(fields.back()));
    std::vector<std::string> numbers = {std::to_string(place.x), std::to_string(place.y)};
    if (place.width) numbers.push_back(std::to_string(*place.width));
    if (place.height) numbers.push_back(std::to_string(*place.height));
    // A field written anew is spaced as the line spaces its y.
    const std::string_view new_lead = fields[2].substr(0, leading_space(fields[2]));

    // Old width or height fields beyond the new numbers are dropped.
    std::string out(line.substr(0, equals + 1));
    out += fields[0];
    // Example: "gauge01=a!T, 320, 10, 120   // c" with x 5, y 6, width 100, height 80 gives
    // "gauge01=a!T, 5, 6, 100, 80   // c".
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::size_t at = i + 1;
        const bool old = at < fields.size();
        const std::string_view field = old ? fields[at] : std::string_view();
        out += ',';
        out += old ? field.substr(0, leading_space(field)) : new_lead;
        out += numbers[i];
        // Spacing after a field that is followed by another stays as it was.
        if (i + 1 < numbers.size() && at + 1 < fields.size())
            out += field.substr(field.size() - trailing_space(field));
    }
    out += last_space;
    out += comment;
    text = std::move(out);
    // The placement keeps its line number, as no line was added or removed.
    read();
}

// Scans raw lines rather than config_, so gauge lines that failed to parse still hold their
// numbers; digits too long for an int are skipped.
std::string PanelDocument::next_gauge_key(const std::string& window) const {
    int highest = -1;
    bool in_window = false;
    for (const Line& line : lines_) {
        const std::string_view text = trim(without_comment(line.text));
        if (text.starts_with("[")) {
            const auto close = text.find(']');
            const auto id =
                window_id(text.substr(1, close == std::string_view::npos ? text.npos : close - 1));
            in_window = id && *id == window;
            continue;
        }
        if (!in_window) continue;
        const std::string_view key = trim(text.substr(0, text.find('=')));
        if (!gauge_key(key)) continue;
        int value = 0;
        const auto digits = key.substr(5);
        if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec == std::errc())
            highest = std::max(highest, value);
    }
    std::string number = std::to_string(highest + 1);
    // Highest 9 gives "gauge10"; no gauges (-1) gives "gauge00"; 99 gives "gauge100".
    if (number.size() < 2) number.insert(0, 2 - number.size(), '0');
    return "gauge" + number;
}

int PanelDocument::add_gauge(const std::string& window, const std::string& names, const GaugePlace& place) {
    check_place(place);
    // Commas would make extra fields and line breaks extra lines; the module and title are
    // otherwise checked only when read() reparses.
    if (names.empty() || names.find_first_of("\r\n,") != std::string::npos)
        throw std::invalid_argument("a gauge's names are one line without commas");
    // The window's sections: after the last gauge line of any of them, or else after the last line of the
    // last one that is not blank or a comment.
    int after = 0, last_gauge = 0;
    bool in_window = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const int number = static_cast<int>(i) + 1;
        const std::string_view text = trim(without_comment(lines_[i].text));
        if (text.starts_with("[")) {
            const auto close = text.find(']');
            const auto id =
                window_id(text.substr(1, close == std::string_view::npos ? text.npos : close - 1));
            in_window = id && *id == window;
            // A header of the window moves the point to itself, so an empty section gets the new
            // line right under its header.
            if (in_window) after = number;
            continue;
        }
        // Blank and ';' lines do not move the point, so the new line goes before a section's
        // trailing blank lines.
        if (!in_window || text.empty() || text.front() == ';') continue;
        after = number;
        if (gauge_key(trim(text.substr(0, text.find('='))))) last_gauge = number;
    }
    if (after == 0) throw std::invalid_argument("no window [Window" + window + "] in the configuration");
    // at is 1-based; inserting at index at puts the new line just after it, hence the return of at
    // + 1.
    const int at = last_gauge > 0 ? last_gauge : after;
    // The file's own line end: the first one it has.
    std::string end = "\r\n";
    for (const Line& line : lines_)
        if (!line.end.empty()) {
            end = line.end;
            break;
        }
    Line added{next_gauge_key(window) + "=" + gauge_value(names, place), end};
    Line& before = lines_[static_cast<std::size_t>(at - 1)];
    if (before.end.empty()) {
        // The last line of a file without a final line end: it gets one, and the added line goes without.
        before.end = end;
        added.end.clear();
    }
    lines_.insert(lines_.begin() + at, std::move(added));
    read();
    return at + 1;
}

void PanelDocument::remove_gauge(int number) {
    // Every later line's number drops by one; read() renumbers config_ to match.
    placement_at(number);
    lines_.erase(lines_.begin() + (number - 1));
    read();
}

PanelConfig parse_panel_config(std::string_view text) {
    return PanelDocument(text).config();
}

}  // namespace panel_file
