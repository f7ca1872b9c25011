/*
 * Builds a text listing of a loaded gauge module's records: its linkage words and import table,
 * each gauge header, every element in drawing order with the fields of its kind, the nonlinearity
 * tables and failure lists those elements point at, and the mouse lists. Lister first walks all
 * headers to give names to headers, elements and version-700 mouse lists, so any pointer met later
 * prints as a name. It then lists the linkage and each gauge, and finally starts the module and
 * installs each version-610 gauge to read the mouse list it hands over. Every read of module
 * memory is checked against the module image first, and lists that lack an end stop at MOST_ROWS.
 * Functions are numbered in the order they are first printed, so the output depends on this fixed
 * order of calls.
 */
#include "record_listing.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "framework/icon.h"
#include "framework/linkage.h"
#include "framework/moving_image.h"
#include "framework/needle.h"
#include "framework/static_image.h"
#include "framework/string_element.h"
#include "host/image/memory_map.h"

namespace records {
namespace {

using namespace gauge;

// The shortest text that reads back as the same double ("0.1", "622", "-0", "nan").
std::string number(double value) {
    // With no format given, to_chars writes the shortest round-trip form, and 64 chars leaves room
    // for any double's shortest text.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string hex(std::uint32_t value) {
    char text[16];
    // Uppercase digits with no leading zeros: 255 becomes "0xFF" and 0 becomes "0x0".
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

// A word of bits in hexadecimal, with the names of the bits it holds.
std::string bits(std::uint32_t value, std::initializer_list<std::pair<std::uint32_t, const char*>> names) {
    // A name matches when any of its bits are set in the value. Bits that no name claims are
    // printed in hex at the end: with a name A for 0x1, the value 0x5 gives "0x5 (A | 0x4)". A
    // value of 0 gives just "0x0".
    std::string named;
    std::uint32_t rest = value;
    for (const auto& [bit, name] : names) {
        if ((value & bit) == 0) continue;
        named += (named.empty() ? "" : " | ") + std::string(name);
        rest &= ~bit;
    }
    if (rest != 0) named += (named.empty() ? "" : " | ") + hex(rest);
    return hex(value) + (named.empty() ? "" : " (" + named + ")");
}

std::string draw_flags(std::uint32_t value) {
    return bits(value, {{DRAW_TRANSPARENT, "DRAW_TRANSPARENT"},
                        {DRAW_ERASE, "DRAW_ERASE"},
                        {DRAW_BRIGHT, "DRAW_BRIGHT"},
                        {DRAW_BIT14, "DRAW_BIT14"},
                        {DRAW_HIDDEN, "DRAW_HIDDEN"}});
}

std::string coded(std::int32_t value, std::initializer_list<std::pair<std::int32_t, const char*>> names) {
    // The first matching code wins; a value that no code matches is still printed, followed by
    // "(unknown)".
    for (const auto& [code, name] : names)
        if (code == value) return std::to_string(value) + " (" + name + ")";
    return std::to_string(value) + " (unknown)";
}

std::string element_kind(std::int32_t kind) {
    return coded(kind, {{ELEMENT_STATIC, "ELEMENT_STATIC"},
                        {ELEMENT_NEEDLE, "ELEMENT_NEEDLE"},
                        {ELEMENT_STRING, "ELEMENT_STRING"},
                        {ELEMENT_ICON, "ELEMENT_ICON"},
                        {ELEMENT_MOVING, "ELEMENT_MOVING"}});
}

std::string colour(std::uint32_t colorref) {
    // The low byte is red, then green, then blue, so 0xFF0000 prints as "0xFF0000 (red 0, green 0,
    // blue 255)".
    return hex(colorref) + " (red " + std::to_string(colorref & 0xFF) + ", green " +
           std::to_string((colorref >> 8) & 0xFF) + ", blue " + std::to_string((colorref >> 16) & 0xFF) + ")";
}

std::string point(PixelPoint at) {
    return std::to_string(at.x) + ", " + std::to_string(at.y);
}

// Words in a row, or "all 0 (n words)".
std::string words(const std::uint32_t* first, std::size_t count) {
    // A count of 0 leaves zero true, so it prints "all 0 (0 words)"; three zero words print "all 0
    // (3 words)".
    bool zero = true;
    for (std::size_t i = 0; i < count; ++i) zero = zero && first[i] == 0;
    if (zero) return "all 0 (" + std::to_string(count) + (count == 1 ? " word)" : " words)");
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += (i == 0 ? "" : " ") + hex(first[i]);
    return text;
}

// Any record the listing may name, at most this many rows or entries long.
constexpr std::size_t MOST_ROWS = 256;

// Collects the whole listing in out_, together with the naming maps that pointer() and function()
// read. Names, counters and function ordinals persist across gauges, so one instance serves
// exactly one listing.
class Lister {
  public:
    // Holds references to the module and its image, so the module must outlive the Lister.
    explicit Lister(standin::Module& module) : module_(module), image_(module.image()) {}

    std::string run(standin::Host& host) {
        // All gauges are named before anything is printed, so a pointer into a later gauge already
        // has a name. The linkage is listed after naming, so gauge_table entries print as gauge
        // titles.
        const std::vector<GaugeHeader*> headers = module_.gauge_headers();
        for (std::size_t i = 0; i < headers.size(); ++i) name_gauge(headers[i], i);
        list_linkage(headers.size());
        for (std::size_t i = 0; i < headers.size(); ++i) {
            // current_ lets pointer() leave out "of gauge ..." for elements of the gauge being
            // listed.
            current_ = headers[i];
            list_gauge(*headers[i], i);
        }
        // A version-610 gauge hands its mouse list over only at install.
        module_.start();
        for (std::size_t i = 0; i < headers.size(); ++i) {
            // A version-700 mouse list was already listed in list_gauge from header.mouse_rects.
            if (headers[i]->version == HEADER_VERSION_700) continue;
            standin::Gauge gauge = module_.gauge(i);
            gauge.install();
            current_ = headers[i];
            out_ += "\nmouse list of " + title_of(headers[i]) + ", as handed to the host at install\n";
            if (gauge.mouse_list() == nullptr) {
                out_ += "  none\n";
            } else {
                // emplace keeps any earlier name, so a list the module already names keeps that
                // name here.
                names_.emplace(gauge.mouse_list(), "the mouse list");
                list_mouse_rows(gauge.mouse_list());
            }
            // Each gauge is killed before the next one is installed, and host.check() runs after
            // each gauge.
            gauge.kill();
            host.check();
        }
        return out_;
    }

  private:
    bool readable(const void* address, std::size_t size) const {
        // Null is never readable; any other address needs the whole range of size bytes inside the
        // image with read access.
        return address != nullptr && image_.holds(address, size, standin::ACCESS_READ);
    }

    std::string title_of(const GaugeHeader* header) const {
        // at() throws std::out_of_range for a header that name_gauge never saw.
        return "gauge \"" + gauge_titles_.at(header) + "\"";
    }

    // A zero-terminated text of the module, quoted.
    std::string text(const char* address) const {
        if (address == nullptr) return "null";
        // room is the count of readable bytes from address on. The scan stops at min(room, 256),
        // so with room 10 and "abc\0" the length is 3, but a run without a zero byte in that span
        // is reported as having no end.
        const std::size_t room = image_.accessible(address, standin::ACCESS_READ);
        if (room == 0) return "an address outside the module";
        const std::size_t length = strnlen(address, std::min(room, MOST_ROWS));
        if (length == std::min(room, MOST_ROWS)) return "a text with no end";
        return "\"" + std::string(address, length) + "\"";
    }

    // What a pointer points at, by name.
    std::string pointer(const void* address) const {
        if (address == nullptr) return "null";
        // Elements are looked up before the other names. Element 2 of a different gauge prints as
        // "element 2 of gauge \"...\"".
        if (const auto element = elements_.find(address); element != elements_.end()) {
            const auto& [owner, index] = element->second;
            return "element " + std::to_string(index) + (owner == current_ ? "" : " of " + title_of(owner));
        }
        if (const auto named = names_.find(address); named != names_.end()) return named->second;
        // An unnamed address is reported only by whether its first byte lies in readable module
        // memory.
        if (!readable(address, 1)) return "an address outside the module";
        return "an unnamed address in the module";
    }

    // A function, numbered in the order the listing meets it.
    std::string function(const void* address) {
        if (address == nullptr) return "null";
        // An address outside executable memory gets no ordinal; it is described like any other
        // pointer.
        if (!image_.holds(address, 1, standin::ACCESS_EXECUTE)) return pointer(address) + ", not code";
        // emplace leaves an ordinal already given in place: the first new address becomes function
        // 1, a repeat of it stays 1, and the next new address becomes 2.
        const int ordinal =
            functions_.emplace(address, static_cast<int>(functions_.size()) + 1).first->second;
        return "function " + std::to_string(ordinal);
    }

    std::string module_var(const ModuleVar& var) const {
        return "token " + std::to_string(var.token_id) + ", var_ptr " + std::to_string(var.var_ptr) +
               ", var_type " + std::to_string(var.var_type) + ", value " + number(var.value) +
               ", old_value " + number(var.old_value);
    }

    void field(const std::string& name, const std::string& value) {
        // A name passed with its own "  " prefix, as in the mouse rows, ends up indented by four
        // spaces.
        out_ += "  " + name + " " + value + "\n";
    }

    // Every gauge's header, elements and (version 700) mouse list are named before anything is listed.
    void name_gauge(GaugeHeader* header, std::size_t index) {
        // index is the header's position in the module's list of gauge headers.
        gauge_titles_[header] = standin::Module::title_of(header, index);
        names_.emplace(header, title_of(header));
        // Only version-700 mouse lists can be named here; version-610 lists are first seen in run
        // after install.
        if (header->version == HEADER_VERSION_700 && header->mouse_rects != nullptr)
            names_.emplace(header->mouse_rects, "the mouse list of " + title_of(header));
        // element_list is a cell that holds the root pointer, so the cell has to be readable
        // before it is dereferenced.
        if (!readable(header->element_list, sizeof(void*))) return;
        const std::vector<const ElementHeader*> order = drawing_order(*header->element_list);
        // emplace keeps the first entry, so an element reached twice, or from two gauges, keeps
        // the name it was given first.
        for (std::size_t i = 0; i < order.size(); ++i) elements_.emplace(order[i], std::pair{header, i});
    }

    void list_linkage(std::size_t gauges) {
        const std::int32_t* linkage = module_.linkage_words();
        // The addresses in the linkage are rebuilt from 32-bit words by widening them through
        // uintptr_t.
        const auto* word = reinterpret_cast<const std::uint32_t*>(linkage);
        const auto address = [&](std::size_t index) {
            return reinterpret_cast<const void*>(std::uintptr_t{word[index]});
        };
        out_ += "Linkage\n";
        field("module_id", std::to_string(linkage[0]));
        // Word 0 is the module id, words 1 and 2 are routines, and words 3 to 5 should be zero.
        field("module_init", function(address(1)));
        field("module_deinit", function(address(2)));
        field("zero_words", words(word + 3, 3));
        std::string table;
        // The loop prints gauges + 1 entries starting at word 6, so the entry after the last gauge
        // is shown as well; two gauges print words 6, 7 and 8.
        for (std::size_t i = 0; i <= gauges; ++i) table += (i == 0 ? "" : ", ") + pointer(address(6 + i));
        field("gauge_table", table);
        const ImportTable& imports = module_.import_table();
        out_ += "\nImportTable\n";
        field("import_id", std::to_string(imports.import_id));
        // Only whether the host table is null is shown; its contents are not read.
        field("host_table", imports.host_table == nullptr ? "null" : "not null");
        field("end_entry", words(imports.end_entry, 2));
    }

    void list_gauge(const GaugeHeader& header, std::size_t index) {
        const bool v700 = header.version == HEADER_VERSION_700;
        out_ += "\n" + title_of(&header) + ", the gauge_table's entry " + std::to_string(index) + "\n";
        field("version", std::to_string(header.version));
        field("title", text(header.title));
        // The tree, in drawing order; every element named before any is listed.
        std::vector<const ElementHeader*> order;
        // The order is rebuilt exactly as in name_gauge, so each index printed here matches its
        // name in elements_.
        if (readable(header.element_list, sizeof(void*))) order = drawing_order(*header.element_list);
        // When the cell is readable, the listing shows what the cell holds; otherwise it describes
        // the cell's own address.
        field("element_list", readable(header.element_list, sizeof(void*))
                                  ? "a cell holding " + pointer(*header.element_list)
                                  : pointer(header.element_list));
        field("query_routine", function(reinterpret_cast<const void*>(header.query_routine)));
        field("install_routine", function(reinterpret_cast<const void*>(header.install_routine)));
        field("initialize_routine", function(reinterpret_cast<const void*>(header.initialize_routine)));
        field("update_routine", function(reinterpret_cast<const void*>(header.update_routine)));
        field("generate_routine", function(reinterpret_cast<const void*>(header.generate_routine)));
        field("draw_routine", function(reinterpret_cast<const void*>(header.draw_routine)));
        field("kill_routine", function(reinterpret_cast<const void*>(header.kill_routine)));
        field("reserved", std::to_string(header.reserved));
        field("size_x_mm", std::to_string(header.size_x_mm));
        field("zero_words", words(header.zero_words, std::size(header.zero_words)));
        field("mouse_rects", pointer(header.mouse_rects));
        field("service_callback", function(reinterpret_cast<const void*>(header.service_callback)));
        // The extension words are read only when the full GaugeHeader700 size is readable from the
        // header.
        if (v700 && readable(&header, sizeof(GaugeHeader700)))
            field("extension", words(reinterpret_cast<const GaugeHeader700&>(header).extension, 8));

        // These queues are filled by table() and failure_list() while elements are listed, then
        // printed after the elements of this gauge.
        tables_.clear();
        failure_lists_.clear();
        for (std::size_t i = 0; i < order.size(); ++i) list_element(*order[i], i, v700);
        for (const auto& [table, rows] : tables_) list_table(table, rows);
        for (const FailureRecord* list : failure_lists_) list_failures(list);
        // This list was named in name_gauge, so names_.at finds it.
        if (v700 && header.mouse_rects != nullptr) {
            out_ += "\n" + names_.at(header.mouse_rects) + ", named by the header\n";
            list_mouse_rows(header.mouse_rects);
        }
    }

    // The elements drawn after the root, depth first, each array in order.
    std::vector<const ElementHeader*> drawing_order(const ElementHeader* root) const {
        // pending acts as a stack. Followers are pushed in reverse, so the first follower is
        // popped first. With root followers [A, B] and A's followers [C], the order is root, A, C,
        // B. Unreadable elements are skipped, and at most 256 elements are returned, which also
        // ends a cycle.
        std::vector<const ElementHeader*> order;
        std::vector<const ElementHeader*> pending = {root};
        while (!pending.empty() && order.size() < MOST_ROWS) {
            const ElementHeader* element = pending.back();
            pending.pop_back();
            if (!readable(element, sizeof(ElementHeader))) continue;
            order.push_back(element);
            std::vector<const ElementHeader*> followers;
            // An array with no null that stays readable stops after 256 entries.
            for (std::size_t i = 0; readable(element->next_elements + i, sizeof(void*)) && i < MOST_ROWS;
                 ++i) {
                if (element->next_elements[i] == nullptr) break;
                followers.push_back(element->next_elements[i]);
            }
            pending.insert(pending.end(), followers.rbegin(), followers.rend());
        }
        return order;
    }

    // Entries are printed up to and including the null, as in "[element 1, element 2, null]". An
    // array that leaves readable memory, or has no null within 256 entries, is marked as such.
    std::string followers(const ElementHeader& element) const {
        // A null array prints "null"; its entries are not read.
        if (element.next_elements == nullptr) return "null";
        std::string text = "[";
        for (std::size_t i = 0; i < MOST_ROWS; ++i) {
            if (!readable(element.next_elements + i, sizeof(void*))) return text + "... past the module]";
            text += (i == 0 ? "" : ", ") + pointer(element.next_elements[i]);
            if (element.next_elements[i] == nullptr) return text + "]";
        }
        return text + "... no null]";
    }

    std::string failure_list(const FailureRecord* list) {
        if (list == nullptr) return "null";
        // A list named while an earlier gauge was listed is not queued again. Its rows therefore
        // appear once, under the first gauge that refers to it, and later references print only
        // its name.
        if (names_.count(list) == 0) {
            names_.emplace(list, "failure list " + std::to_string(++failure_list_count_));
            failure_lists_.push_back(list);
        }
        return pointer(list);
    }

    std::string table(const NonlinearityEntry* table, std::int32_t rows) {
        if (table == nullptr) return "null";
        // Names and numbers are given once per module, in the order tables are first met. Within
        // one gauge, each table is kept once with the largest row count seen, so counts of 10 and
        // 12 list it with 12 rows. A later gauge that uses the table lists it again under the same
        // name.
        if (names_.count(table) == 0) names_.emplace(table, "table " + std::to_string(++table_count_));
        bool met = false;
        for (auto& [known, known_rows] : tables_)
            if (known == table) {
                met = true;
                known_rows = std::max(known_rows, rows);
            }
        if (!met) tables_.emplace_back(table, rows);
        return pointer(table);
    }

    void list_element(const ElementHeader& element, std::size_t index, bool v700) {
        // current_ has to be set before this is called.
        out_ += "\nelement " + std::to_string(index) + " of " + title_of(current_) + "\n";
        field("kind", element_kind(element.kind));
        field("bitmap_id", std::to_string(element.bitmap_id));
        field("position", point(element.position));
        field("previous_position", point(element.previous_position));
        field("pivot", point(element.pivot));
        field("gauge", pointer(element.gauge));
        field("previous_element", pointer(element.previous_element));
        field("next_elements", followers(element));
        field("failures", failure_list(element.failures));
        field("draw_flags", draw_flags(element.draw_flags));
        field("instrument_flags", std::to_string(element.instrument_flags));
        field("reserved", std::to_string(element.reserved));
        // The kind chooses the record layout. Version 700 uses its own static and icon layouts,
        // which differ only in the number of host words.
        switch (element.kind) {
            case ELEMENT_STATIC:
                if (v700) {
                    list_static(reinterpret_cast<const StaticImageElement700&>(element));
                } else {
                    list_static(reinterpret_cast<const StaticImageElement&>(element));
                }
                return;
            case ELEMENT_NEEDLE:
                return list_needle(reinterpret_cast<const NeedleElement&>(element));
            case ELEMENT_ICON:
                if (v700) {
                    list_icon(reinterpret_cast<const IconElement700&>(element));
                } else {
                    list_icon(reinterpret_cast<const IconElement&>(element));
                }
                return;
            case ELEMENT_STRING:
                return list_string(reinterpret_cast<const StringElement&>(element));
            case ELEMENT_MOVING:
                return list_moving(reinterpret_cast<const MovingImageElement&>(element));
            default:
                // Only the common header fields are printed for this kind.
                out_ += "  (no more fields known for this kind)\n";
        }
    }

    // The whole record is checked before any field of its kind is read. On failure a note is
    // printed, and the caller lists nothing more for that element.
    bool whole(const void* record, std::size_t size) {
        if (readable(record, size)) return true;
        out_ += "  (the record runs past the module's memory)\n";
        return false;
    }

    // HostWords picks the number of host words of the layout in use.
    template <std::size_t HostWords>
    void list_static(const BasicStaticImageElement<HostWords>& image) {
        if (!whole(&image, sizeof image)) return;
        // The host image is not read; only whether it is null is shown.
        field("host_image", image.host_image == nullptr ? "null" : "not null");
        field("host_words", words(image.host_words, HostWords));
    }

    void list_needle(const NeedleElement& needle) {
        if (!whole(&needle, sizeof needle)) return;
        field("source_var", module_var(needle.source_var));
        field("update_callback", function(reinterpret_cast<const void*>(needle.update_callback)));
        field("zero_words", words(needle.zero_words, std::size(needle.zero_words)));
        field("aux_pair", std::to_string(needle.aux_pair[0]) + ", " + std::to_string(needle.aux_pair[1]));
        // table() queues the table with this row count, so its rows appear after the elements. The
        // raw count is printed next even when it lies out of range.
        field("nonlinearity", table(needle.nonlinearity, needle.nonlinearity_count));
        field("nonlinearity_count", std::to_string(needle.nonlinearity_count));
        field("needle_option", std::to_string(needle.needle_option));
        field("host_work", words(needle.host_work, std::size(needle.host_work)));
    }

    template <std::size_t HostWords>
    void list_icon(const BasicIconElement<HostWords>& icon) {
        if (!whole(&icon, sizeof icon)) return;
        field("source_var", module_var(icon.source_var));
        field("update_callback", function(reinterpret_cast<const void*>(icon.update_callback)));
        field("zero_words", words(icon.zero_words, std::size(icon.zero_words)));
        field("icon_mode", std::to_string(icon.icon_mode));
        field("image_count", std::to_string(icon.image_count));
        field("host_work", words(icon.host_work, HostWords));
    }

    void list_string(const StringElement& string) {
        if (!whole(&string, sizeof string)) return;
        for (std::size_t i = 0; i < std::size(string.source_var); ++i)
            field("source_var[" + std::to_string(i) + "]", module_var(string.source_var[i]));
        field("host_words_a", words(string.host_words_a, std::size(string.host_words_a)));
        // The text pointer is not dereferenced.
        field("text", string.text == nullptr ? "null" : "not null");
        field("host_word_b", std::to_string(string.host_word_b));
        field("width", std::to_string(string.width));
        field("height", std::to_string(string.height));
        field("host_words_c", words(string.host_words_c, std::size(string.host_words_c)));
        field("text_color", colour(string.text_color));
        field("background_color", colour(string.background_color));
        field("highlight_color", colour(string.highlight_color));
        field("host_words_d", words(string.host_words_d, std::size(string.host_words_d)));
        // strnlen is bounded by the array, so a name with no zero byte takes all its bytes.
        // "Arial" followed only by zeros is printed with "the rest of its 32 bytes 0".
        const std::size_t length = strnlen(string.font_name, sizeof string.font_name);
        bool rest_zero = true;
        for (std::size_t i = length; i < sizeof string.font_name; ++i)
            rest_zero = rest_zero && string.font_name[i] == 0;
        field("font_name", "\"" + std::string(string.font_name, length) + "\", " +
                               (rest_zero ? "the rest of its 32 bytes 0" : "more bytes after its end"));
        field("font_weight", std::to_string(string.font_weight));
        field("font_charset", std::to_string(string.font_charset));
        field("text_format",
              bits(string.text_format,
                   {{DT_CENTER, "DT_CENTER"}, {DT_VCENTER, "DT_VCENTER"}, {DT_SINGLELINE, "DT_SINGLELINE"}}));
        field("char_count", std::to_string(string.char_count));
        field("host_words_e", words(string.host_words_e, std::size(string.host_words_e)));
        field("update_callback", function(reinterpret_cast<const void*>(string.update_callback)));
    }

    void list_moving(const MovingImageElement& moving) {
        if (!whole(&moving, sizeof moving)) return;
        field("source_var_x", module_var(moving.source_var_x));
        field("update_callback_x", function(reinterpret_cast<const void*>(moving.update_callback_x)));
        field("min_x", number(moving.min_x));
        field("max_x", number(moving.max_x));
        field("zero_word_x", std::to_string(moving.zero_word_x));
        field("source_var_y", module_var(moving.source_var_y));
        field("update_callback_y", function(reinterpret_cast<const void*>(moving.update_callback_y)));
        field("min_y", number(moving.min_y));
        field("max_y", number(moving.max_y));
        field("zero_word_y", std::to_string(moving.zero_word_y));
        field("host_work", words(moving.host_work, std::size(moving.host_work)));
    }

    void list_table(const NonlinearityEntry* table, std::int32_t rows) {
        out_ +=
            "\n" + names_.at(table) + ", " + std::to_string(rows) + " rows: x, y, value, degrees, reserved\n";
        // A negative count, or one above 256, is rejected before the multiplication, which keeps
        // the readable size small. A range that is not readable is rejected as well.
        if (rows < 0 || static_cast<std::size_t>(rows) > MOST_ROWS ||
            !readable(table, static_cast<std::size_t>(rows) * sizeof(NonlinearityEntry))) {
            out_ += "  (not a table within the module)\n";
            return;
        }
        for (std::int32_t row = 0; row < rows; ++row) {
            const NonlinearityEntry& entry = table[row];
            char line[128];
            // Fixed-width columns line up the rows; the value is the shortest round-trip text,
            // padded to 9 characters.
            std::snprintf(line, sizeof line, "  row %2d: %4d %4d %9s %3d %3d\n", static_cast<int>(row),
                          static_cast<int>(entry.x), static_cast<int>(entry.y), number(entry.value).c_str(),
                          static_cast<int>(entry.degrees), static_cast<int>(entry.reserved));
            out_ += line;
        }
    }

    void list_failures(const FailureRecord* list) {
        out_ += "\n" + names_.at(list) + ": key, action, reserved\n";
        // Rows are printed up to and including the first with key 0, and at most 256 rows.
        for (std::size_t row = 0; row < MOST_ROWS; ++row) {
            if (!readable(list + row, sizeof(FailureRecord))) {
                out_ += "  (runs past the module's memory)\n";
                return;
            }
            out_ += "  row " + std::to_string(row) + ": " + std::to_string(list[row].key) + ", " +
                    std::to_string(list[row].action) + ", " + std::to_string(list[row].reserved) + "\n";
            if (list[row].key == 0) return;
        }
    }

    void list_mouse_rows(const MouseRect* list) {
        // Rows are printed up to and including the RECT_LIST_END row, and at most 256 rows. Each
        // row's fields follow it, indented.
        for (std::size_t row = 0; row < MOST_ROWS; ++row) {
            if (!readable(list + row, sizeof(MouseRect))) {
                out_ += "  (runs past the module's memory)\n";
                return;
            }
            const MouseRect& rect = list[row];
            out_ += "  row " + std::to_string(row) + ": " +
                    coded(rect.kind, {{RECT_LIST_END, "RECT_LIST_END"},
                                      {RECT_PARENT, "RECT_PARENT"},
                                      {RECT_CHILD, "RECT_CHILD"},
                                      {RECT_PARENT_END, "RECT_PARENT_END"}}) +
                    "\n";
            field("  box", std::to_string(rect.box.x) + ", " + std::to_string(rect.box.y) + ", " +
                               std::to_string(rect.box.width) + ", " + std::to_string(rect.box.height));
            field("  cursor", coded(rect.cursor, {{CURSOR_NONE, "CURSOR_NONE"},
                                                  {CURSOR_UP, "CURSOR_UP"},
                                                  {CURSOR_DOWN, "CURSOR_DOWN"},
                                                  {CURSOR_HAND, "CURSOR_HAND"}}));
            field("  help_id", std::to_string(rect.help_id));
            field("  mouse_flags", bits(rect.mouse_flags, {{MOUSE_LEFT_CLICK, "MOUSE_LEFT_CLICK"},
                                                           {MOUSE_BIT21, "MOUSE_BIT21"}}));
            field("  event_id", std::to_string(rect.event_id));
            // Handlers share their ordinals with every other function in the listing.
            field("  handler", function(reinterpret_cast<const void*>(rect.handler)));
            field("  api_data", pointer(rect.api_data));
            if (rect.kind == RECT_LIST_END) return;
        }
    }

    standin::Module& module_;
    const standin::ModuleImage& image_;
    std::string out_;
    // Display names by address across the whole listing; the first name given to an address wins.
    std::map<const void*, std::string> names_;
    std::map<const GaugeHeader*, std::string> gauge_titles_;
    std::map<const void*, std::pair<const GaugeHeader*, std::size_t>> elements_;  // owner, drawing order
    const GaugeHeader* current_ = nullptr;                                        // the gauge being listed
    // Each executable address mapped to its ordinal, shared by all gauges.
    std::map<const void*, int> functions_;
    std::vector<std::pair<const NonlinearityEntry*, std::int32_t>> tables_;  // first met in this gauge
    std::vector<const FailureRecord*> failure_lists_;                        // first met in this gauge
    // These counters are never reset, so table and failure list numbers stay unique across gauges.
    int table_count_ = 0;
    int failure_list_count_ = 0;
};

}  // namespace

// A fresh Lister per call, so numbering starts anew in each listing.
std::string listing(standin::Host& host, standin::Module& module) {
    return Lister(module).run(host);
}

}  // namespace records
