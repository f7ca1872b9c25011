/*
 * Snapshots regions of module memory and later finds the first bit that changed where change is
 * not allowed. Each region keeps its address, its bytes when added, a per-byte mask of compared
 * bits and a name for reports. add_module, add_gauge and add_mouse_list add a module's linkage and
 * import table, a gauge's header, title, root cell, elements with their side tables, and mouse
 * lists, unmasking bits the host or callbacks own. first_difference walks the regions in order of
 * addition. exact_copy builds a second snapshot of the current bytes with every bit compared.
 */
#include "records.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "framework/icon.h"
#include "framework/linkage.h"
#include "framework/moving_image.h"
#include "framework/needle.h"
#include "framework/static_image.h"
#include "framework/string_element.h"
#include "host/calls/host.h"
#include "host/calls/mouse_list.h"

namespace fuzz {

using namespace gauge;

namespace {

// Bytes of each kind of element record, by header version.
std::size_t record_size(std::int32_t kind, bool version_700) {
    // An unknown kind covers only the common ElementHeader, so only those bytes are watched.
    switch (kind) {
        case ELEMENT_STATIC:
            return version_700 ? sizeof(StaticImageElement700) : sizeof(StaticImageElement);
        case ELEMENT_NEEDLE:
            return sizeof(NeedleElement);
        case ELEMENT_STRING:
            return sizeof(StringElement);
        case ELEMENT_ICON:
            return version_700 ? sizeof(IconElement700) : sizeof(IconElement);
        case ELEMENT_MOVING:
            return sizeof(MovingImageElement);
        default:
            return sizeof(ElementHeader);
    }
}

// Zeroes mask bytes so they are never compared; the range stops at the region's end, so an offset
// past it does nothing.
void ignore(std::vector<std::uint8_t>& compared, std::size_t offset, std::size_t size) {
    for (std::size_t i = offset; i < offset + size && i < compared.size(); ++i) compared[i] = 0;
}

// In a ModuleVar only token_id is the module's: value belongs to host and callback, the rest to the host.
void ignore_module_var(std::vector<std::uint8_t>& compared, std::size_t offset) {
    // Everything from var_ptr to the end of the ModuleVar is unmasked.
    ignore(compared, offset + offsetof(ModuleVar, var_ptr), sizeof(ModuleVar) - offsetof(ModuleVar, var_ptr));
}

std::string element_name(const ElementHeader* element, const std::string& gauge_name, std::size_t index) {
    return "element " + std::to_string(index) + " (kind " + std::to_string(element->kind) + ", bitmap " +
           std::to_string(element->bitmap_id) + ") of \"" + gauge_name + "\"";
}

}  // namespace

RecordSnapshot::Region& RecordSnapshot::add(const void* address, std::size_t size, std::string name) {
    // Every byte starts fully compared (0xFF), and original holds the bytes as they are at the
    // moment of adding.
    Region region{.address = static_cast<const std::byte*>(address),
                  .original = std::vector<std::byte>(size),
                  .compared = std::vector<std::uint8_t>(size, 0xFF),
                  .name = std::move(name)};
    std::memcpy(region.original.data(), address, size);
    regions_.push_back(std::move(region));
    // The returned reference lets callers unmask bits right after adding.
    return regions_.back();
}

void RecordSnapshot::add_module(const void* linkage, std::size_t gauges, const void* import_table) {
    // The size grows by 4 bytes per gauge plus one more word, so a module with 2 gauges gives 24 +
    // 12 = 36 bytes.
    add(linkage, 24 + 4 * (gauges + 1), "Linkage");
    Region& table = add(import_table, sizeof(ImportTable), "ImportTable");
    // The host_table word of the import table is not compared.
    ignore(table.compared, offsetof(ImportTable, host_table), 4);
}

void RecordSnapshot::add_element(const ElementHeader* element, bool version_700,
                                 const std::string& gauge_name, std::size_t index) {
    const std::string name = element_name(element, gauge_name, index);
    Region& region = add(element, record_size(element->kind, version_700), name);
    std::vector<std::uint8_t>& compared = region.compared;
    // The previous position and previous element are left out of the comparison.
    ignore(compared, offsetof(ElementHeader, previous_position), sizeof(PixelPoint));
    ignore(compared, offsetof(ElementHeader, previous_element), 4);
    // The byte at offset 3 of draw_flags holds its bits 24 to 31 on a little-endian layout. Only
    // the bits of DRAW_HIDDEN shifted down 24 are freed there, so the hidden flag may change while
    // the other flags may not.
    compared[offsetof(ElementHeader, draw_flags) + 3] = static_cast<std::uint8_t>(~(DRAW_HIDDEN >> 24));
    switch (element->kind) {
        case ELEMENT_STATIC:
            // Version 610: host_image. Version 700: nine words the gauges never read.
            ignore(compared, offsetof(StaticImageElement, host_image), version_700 ? 36 : 4);
            break;
        case ELEMENT_NEEDLE: {
            const auto* needle = reinterpret_cast<const NeedleElement*>(element);
            ignore_module_var(compared, offsetof(NeedleElement, source_var));
            ignore(compared, offsetof(NeedleElement, host_work), sizeof needle->host_work);
            // The calibration table joins the snapshot only when it is non-null and has 1 to 999
            // entries.
            if (needle->nonlinearity != nullptr && needle->nonlinearity_count > 0 &&
                needle->nonlinearity_count < 1000)
                add(needle->nonlinearity, sizeof(NonlinearityEntry) * needle->nonlinearity_count,
                    "the calibration table of " + name);
            break;
        }
        case ELEMENT_ICON:
            ignore_module_var(compared, offsetof(IconElement, source_var));
            // Icon host_work is 20 bytes in version 700 and 16 in version 610.
            ignore(compared, offsetof(IconElement, host_work), version_700 ? 20 : 16);
            break;
        case ELEMENT_MOVING:
            ignore_module_var(compared, offsetof(MovingImageElement, source_var_x));
            ignore_module_var(compared, offsetof(MovingImageElement, source_var_y));
            ignore(compared, offsetof(MovingImageElement, host_work), sizeof(MovingImageElement::host_work));
            break;
        case ELEMENT_STRING:
            for (std::size_t var = 0; var < 3; ++var)
                ignore_module_var(compared, offsetof(StringElement, source_var) + var * sizeof(ModuleVar));
            ignore(compared, offsetof(StringElement, host_words_a), sizeof(StringElement::host_words_a));
            // The text pointer word is not compared.
            ignore(compared, offsetof(StringElement, text), 4);
            ignore(compared, offsetof(StringElement, host_word_b), 4);
            ignore(compared, offsetof(StringElement, host_words_c), sizeof(StringElement::host_words_c));
            ignore(compared, offsetof(StringElement, host_words_d), sizeof(StringElement::host_words_d));
            ignore(compared, offsetof(StringElement, host_words_e), sizeof(StringElement::host_words_e));
            break;
        default:
            break;
    }
    if (element->next_elements != nullptr) {
        std::size_t count = 0;
        while (element->next_elements[count] != nullptr) ++count;
        add(element->next_elements, 4 * (count + 1), "the next_elements array of " + name);
    }
    if (element->failures != nullptr) {
        std::size_t rows = 1;
        while (rows < 32 && element->failures[rows - 1].key != 0) ++rows;
        add(element->failures, sizeof(FailureRecord) * rows, "the failure list of " + name);
    }
}

void RecordSnapshot::add_gauge(const GaugeHeader* header) {
    const bool version_700 = header->version == HEADER_VERSION_700;
    // A null title shows as ? in region names, and its string region is skipped.
    const std::string title = header->title != nullptr ? header->title : "?";
    add(header, version_700 ? sizeof(GaugeHeader700) : sizeof(GaugeHeader),
        "the header of \"" + title + "\"");
    if (header->title != nullptr)
        add(header->title, std::strlen(header->title) + 1, "the title of \"" + title + "\"");
    // Only the 4-byte cell that the header's element_list points to is added here.
    add(header->element_list, 4, "the root cell of \"" + title + "\"");
    // Elements are added in the drawing order computed from the root, and their index in that
    // order names them.
    const auto order = standin::drawing_order(*header->element_list);
    for (std::size_t index = 0; index < order.size(); ++index)
        add_element(order[index], version_700, title, index);
    // A version-700 list sits in the header and is taken at load; a version-610 list is taken by
    // the panel after its first install.
    if (version_700 && header->mouse_rects != nullptr) add_mouse_list(header->mouse_rects, title);
}

void RecordSnapshot::add_mouse_list(const MouseRect* list, const std::string& whose) {
    // The region spans all rows that standin::mouse_rows returns, by their byte size.
    const auto rows = standin::mouse_rows(list);
    add(list, rows.size_bytes(), "the mouse list of \"" + whose + "\"");
}

std::string RecordSnapshot::first_difference() const {
    for (const Region& region : regions_)
        for (std::size_t i = 0; i < region.original.size(); ++i) {
            const auto now = static_cast<std::uint8_t>(region.address[i]);
            const auto was = static_cast<std::uint8_t>(region.original[i]);
            // A byte counts only where it differs in a compared bit; ignored bits may change
            // freely.
            if (((now ^ was) & region.compared[i]) == 0) continue;
            // Report the whole 32-bit word the byte belongs to.
            const std::size_t word = i & ~std::size_t{3};
            std::uint32_t old_word = 0, new_word = 0;
            // Fewer than 4 bytes may remain at a region's tail. In a 6-byte region, a change at
            // byte 5 reports word 4 from 2 bytes, with the rest left 0.
            const std::size_t bytes = std::min<std::size_t>(4, region.original.size() - word);
            std::memcpy(&old_word, region.original.data() + word, bytes);
            std::memcpy(&new_word, region.address + word, bytes);
            char text[64];
            std::snprintf(text, sizeof text, "0x%08" PRIX32 " to 0x%08" PRIX32, old_word, new_word);
            // Returns at the first difference, so one change is reported per call, in order of
            // region addition.
            return region.name + ": the word at byte " + std::to_string(word) + " changed from " + text;
        }
    return {};
}

RecordSnapshot RecordSnapshot::exact_copy() const {
    RecordSnapshot copy;
    for (const Region& region : regions_) {
        // add copies the region's current bytes, so the copy compares against present memory
        // rather than the original snapshot.
        Region& now = copy.add(region.address, region.original.size(), region.name);
        // Every byte is then fully compared, so the bits owned by the host and callbacks count
        // too.
        std::fill(now.compared.begin(), now.compared.end(), 0xFF);
    }
    return copy;
}

}  // namespace fuzz
