/*
 * Parses a PE32 i386 DLL from its file bytes and throws PeError with a readable message at the
 * first inconsistency. PeFile's constructor checks the headers and the section table once. An
 * ImageBytes then serves bytes by RVA, and FileImage does so straight from the file through the
 * section table. The read_ functions need both: they walk the export, import, relocation and
 * resource directories through the ImageBytes, recording where each structure lies as RVAs
 * alongside the values read.
 */
#include "host/image/pe_file.h"

#include <algorithm>
#include <cstdio>

namespace standin {
namespace pe {

std::string hex(std::uint64_t value) {
    char text[24];
    // 24 bytes hold "0x", up to 16 hex digits of a 64-bit value and the terminator.
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

std::string section_name(const SectionHeader& section) {
    // The name field has no NUL when the name fills it, so strnlen stops at the field's size.
    return std::string(section.name, strnlen(section.name, sizeof section.name));
}

}  // namespace pe

using namespace pe;

namespace {

[[noreturn]] void fail(const std::string& text) {
    throw PeError(text);
}

// A part of the file at `offset` that is not there: cut off with the end of the file, or placed by a header
// word that is damaged, when it lies beyond the end of any module file (no file that large is read).
[[noreturn]] void missing(std::span<const std::byte> file, std::uint64_t offset, std::uint64_t size,
                          const std::string& what) {
    // The three messages are told apart by size: an offset or an end beyond MAX_IMAGE_SIZE points
    // to a bad header value, and anything below that to a file cut short.
    if (offset >= MAX_IMAGE_SIZE)
        fail("damaged header word: it places " + what + " at file offset " + std::to_string(offset) + " (" +
             hex(offset) + "), far past the end of the file, which has " + std::to_string(file.size()) +
             " bytes");
    if (offset + size > MAX_IMAGE_SIZE)
        fail("damaged header word: it gives " + what + " " + std::to_string(size) +
             " bytes, far more than the file has (" + std::to_string(file.size()) + ")");
    fail("truncated: " + what + " needs file bytes " + std::to_string(offset) + " to " +
         std::to_string(offset + size) + ", the file has " + std::to_string(file.size()));
}

template <class T>
T file_record(std::span<const std::byte> file, std::uint64_t offset, const std::string& what) {
    // fits64 checks the bounds before copying, and memcpy reads the record without needing it to
    // be aligned in the buffer.
    if (!fits64(offset, sizeof(T), file.size())) missing(file, offset, sizeof(T), what);
    T value;
    std::memcpy(&value, file.data() + offset, sizeof(T));
    return value;
}

void require_in_image(const OptionalHeader& optional, std::uint64_t rva, std::uint64_t length,
                      const std::string& what) {
    // Checks against the image's size in memory, not the file's, because directories and tables
    // are addressed by RVA.
    if (!fits64(rva, length, optional.image_size))
        fail(what + " (RVA " + hex(rva) + ", " + std::to_string(length) +
             " bytes) lies outside the image of " + hex(optional.image_size) + " bytes");
}

}  // namespace

PeFile::PeFile(std::span<const std::byte> file) {
    // The checks follow the file's own chain: the MS-DOS header gives the PE offset, the signature
    // and file header follow it, then come the optional header and its data directories.
    if (file.empty()) fail("not a Windows module: the file is empty");
    if (file.size() < 2 || file[0] != std::byte{'M'} || file[1] != std::byte{'Z'})
        fail("not a Windows module: it does not start with \"MZ\"");
    pe_offset_ = file_record<DosHeader>(file, 0, "the MS-DOS header").pe_offset;
    // memcmp compares only the four bytes P, E, 0, 0 of the literal, leaving out its terminator.
    const std::uint32_t signature = file_record<std::uint32_t>(file, pe_offset_, "the PE signature");
    if (std::memcmp(&signature, "PE\0\0", 4) != 0)
        fail("not a PE file: no \"PE\" signature at offset " + hex(pe_offset_));
    // Widened so that a PE offset near the 32-bit limit cannot wrap when the 4 signature bytes are
    // added.
    file_header_ = file_record<FileHeader>(file, std::uint64_t{pe_offset_} + 4, "the file header");
    if (file_header_.machine != MACHINE_I386)
        fail("built for machine " + hex(file_header_.machine) + ", not for i386 (" + hex(MACHINE_I386) + ")");
    if ((file_header_.characteristics & FILE_EXECUTABLE_IMAGE) == 0) fail("not an executable image");
    if ((file_header_.characteristics & FILE_DLL) == 0) fail("not a DLL");

    const std::uint64_t optional_at = optional_header_offset();
    // The declared size must cover the fixed struct about to be read, so a short optional header
    // is refused rather than read past.
    if (file_header_.optional_header_size < sizeof(OptionalHeader))
        fail("the optional header has " + std::to_string(file_header_.optional_header_size) +
             " bytes, too few");
    optional_ = file_record<OptionalHeader>(file, optional_at, "the optional header");
    if (optional_.magic != OPTIONAL_HEADER_PE32)
        fail("optional header magic " + hex(optional_.magic) + ": not a PE32 (32-bit) image");
    // Directory counts above DIRECTORY_SLOTS are clamped, so extra entries are ignored; each slot
    // is read from the file on its own.
    const std::size_t directories = std::min<std::size_t>(optional_.directory_count, DIRECTORY_SLOTS);
    if (file_header_.optional_header_size < sizeof(OptionalHeader) + directories * sizeof(DataDirectory))
        fail("the optional header is too small for its " + std::to_string(directories) + " data directories");
    for (std::size_t slot = 0; slot < directories; ++slot)
        directories_[slot] = file_record<DataDirectory>(file, directory_offset(slot), "the data directory");

    if (optional_.image_base % 0x10000 != 0)
        fail("image base " + hex(optional_.image_base) + " is not on 64 KB");
    if (optional_.image_size == 0 || optional_.image_size > MAX_IMAGE_SIZE)
        fail("image size " + hex(optional_.image_size) + " is impossible");
    const std::uint32_t alignment = optional_.section_alignment;
    // alignment & (alignment - 1) clears the lowest set bit and leaves 0 only for a power of two:
    // 0x1000 passes, while 0x1800 leaves 0x1000 and fails.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        fail("section alignment " + hex(alignment) + " is not a power of two");
    if (optional_.headers_size > optional_.image_size) fail("the headers are larger than the image");
    // FileImage serves header RVAs straight from the file, so all of the headers must be present
    // in it.
    if (optional_.headers_size > file.size())
        fail("truncated: the headers need " + std::to_string(optional_.headers_size) +
             " bytes, the file has " + std::to_string(file.size()));
    if (optional_.entry_point >= optional_.image_size)
        fail("entry point " + hex(optional_.entry_point) + " lies outside the image");

    if (file_header_.section_count == 0 || file_header_.section_count > MAX_SECTIONS)
        fail(std::to_string(file_header_.section_count) + " sections is impossible");
    // Sections must come in ascending RVA order without overlap, the first one after the headers:
    // with headers of 0x400 bytes and .text at 0x1000 mapping 0x2345 bytes, the next section must
    // start at 0x3345 or later.
    std::uint64_t previous_end = optional_.headers_size;
    for (std::uint16_t i = 0; i < file_header_.section_count; ++i) {
        const auto section = file_record<SectionHeader>(
            file, section_table_offset() + i * sizeof(SectionHeader), "the section table");
        const std::string name = "section " + section_name(section);
        const std::uint32_t mapped = mapped_size(section);
        if (section.virtual_address < previous_end)
            fail(name + " at RVA " + hex(section.virtual_address) +
                 " overlaps the headers or the section before");
        if (!fits64(section.virtual_address, mapped, optional_.image_size))
            fail(name + " (RVA " + hex(section.virtual_address) + ", " + hex(mapped) +
                 " bytes) lies outside the image");
        // A section with no raw data takes no file bytes, so its raw pointer is not checked.
        if (section.raw_size != 0 && !fits64(section.raw_pointer, section.raw_size, file.size()))
            missing(file, section.raw_pointer, section.raw_size, name);
        previous_end = std::uint64_t{section.virtual_address} + mapped;
        sections_.push_back(section);
    }
    // names is read at the four slot constants below, so each text must stay at its constant's
    // index; the other slots are never read.
    const char* names[DIRECTORY_SLOTS] = {
        "the export directory",         "the import directory", "the resource directory", nullptr, nullptr,
        "the base relocation directory"};
    // Only these four directories are bounds-checked here; any other nonzero directory is not
    // checked.
    for (std::size_t slot : {EXPORT_DIRECTORY, IMPORT_DIRECTORY, RESOURCE_DIRECTORY, RELOCATION_DIRECTORY})
        if (directories_[slot].size != 0)
            require_in_image(optional_, directories_[slot].rva, directories_[slot].size, names[slot]);
}

void ImageBytes::require(std::uint64_t rva, std::uint64_t length, const std::string& what) const {
    // from gives only the contiguous bytes from rva to the end of the piece holding it, so a range
    // that runs on into the next piece fails even if that piece exists.
    if (from(rva).size() < length)
        fail(what + " (RVA " + hex(rva) + ", " + std::to_string(length) + " bytes) lies outside " + extent());
}

std::string ImageBytes::text(std::uint64_t rva, const std::string& what) const {
    require(rva, 1, what);
    const std::span<const std::byte> bytes = from(rva);
    // A string must end within MAX_NAME bytes and within the piece it starts in: with 5 bytes left
    // and no zero among them, length equals room and the call fails.
    const std::size_t room = std::min(bytes.size(), MAX_NAME);
    const char* text = reinterpret_cast<const char*>(bytes.data());
    const std::size_t length = strnlen(text, room);
    if (length == room) fail(what + " at RVA " + hex(rva) + " has no end");
    return std::string(text, length);
}

std::span<const std::byte> FileImage::from(std::uint64_t rva) const {
    const std::uint64_t headers =
        std::min<std::uint64_t>(headers_.optional_header().headers_size, file_.size());
    if (rva < headers) return file_.subspan(rva, headers - rva);
    for (const SectionHeader& section : headers_.sections()) {
        // Bytes past a section's raw data exist only in memory, and raw data past its mapped size
        // is not in the image, so only the smaller of the two is served. For a section at RVA
        // 0x1000 with raw pointer 0x400 and raw size 0x200, RVA 0x1080 gives file bytes from
        // 0x480, 0x180 long, and RVA 0x1300 gives nothing.
        const std::uint64_t size = std::min(section.raw_size, mapped_size(section));
        if (rva >= section.virtual_address && rva - section.virtual_address < size)
            return file_.subspan(section.raw_pointer + (rva - section.virtual_address),
                                 size - (rva - section.virtual_address));
    }
    return {};
}

std::uint64_t FileImage::file_offset(std::uint64_t rva) const {
    require(rva, 1, "RVA " + hex(rva));
    // The offset is how far from's span lies into the file; require has just made that span
    // nonempty.
    return static_cast<std::uint64_t>(from(rva).data() - file_.data());
}

Exports read_exports(const PeFile& headers, const ImageBytes& image) {
    const DataDirectory directory = headers.directory(EXPORT_DIRECTORY);
    const std::uint32_t image_size = headers.optional_header().image_size;
    Exports exports;
    // A module without exports yields an empty result.
    if (directory.size == 0) return exports;
    exports.directory = directory.rva;
    const auto table = exports.table = image.record<ExportDirectory>(directory.rva, "the export directory");
    // Counts are capped before any table is walked, and names may not outnumber functions.
    if (table.function_count > MAX_EXPORTS || table.name_count > table.function_count)
        fail("the export directory lists " + std::to_string(table.function_count) + " functions and " +
             std::to_string(table.name_count) + " names");
    require_in_image(headers.optional_header(), table.functions, std::uint64_t{table.function_count} * 4,
                     "the export address table");
    require_in_image(headers.optional_header(), table.names, std::uint64_t{table.name_count} * 4,
                     "the export name table");
    require_in_image(headers.optional_header(), table.name_ordinals, std::uint64_t{table.name_count} * 2,
                     "the export ordinal table");
    // An address inside the export directory names another DLL's function; no module has one, and there
    // is nothing here to forward to.
    auto forwarded = [&](std::uint32_t rva) {
        // Subtracting first keeps the test from overflowing near the 32-bit limit.
        return rva >= directory.rva && rva - directory.rva < directory.size;
    };
    for (std::uint32_t i = 0; i < table.name_count; ++i) {
        const std::string name =
            image.text(image.record<std::uint32_t>(table.names + 4 * std::uint64_t{i}, "an export name"),
                       "an export name");
        // The ordinal table holds indices into the address table, not biased ordinals, so they are
        // checked against function_count.
        const auto index =
            image.record<std::uint16_t>(table.name_ordinals + 2 * std::uint64_t{i}, "an export");
        if (index >= table.function_count) fail("export \"" + name + "\" has no address");
        const auto rva = image.record<std::uint32_t>(table.functions + 4 * std::uint64_t{index}, "an export");
        // Forwarded exports are left out of the result rather than failing it.
        if (forwarded(rva)) continue;
        if (rva == 0 || rva >= image_size)
            fail("export \"" + name + "\" at RVA " + hex(rva) + " lies outside the image");
        exports.named.push_back({name, rva});
    }
    // Every function by its ordinal, named or not; unused slots of the address table hold 0.
    for (std::uint32_t i = 0; i < table.function_count; ++i) {
        const auto rva = image.record<std::uint32_t>(table.functions + 4 * std::uint64_t{i}, "an export");
        // Ordinals are biased by ordinal_base, so with base 1, slot 0 is ordinal 1. Values past
        // 0xFFFF do not fit in 16 bits and are skipped.
        const std::uint64_t ordinal = std::uint64_t{table.ordinal_base} + i;
        if (rva == 0 || rva >= image_size || ordinal > 0xFFFF || forwarded(rva)) continue;
        exports.by_ordinal.push_back({static_cast<std::uint16_t>(ordinal), rva});
    }
    return exports;
}

std::vector<ImportedDll> read_imports(const PeFile& headers, const ImageBytes& image) {
    const DataDirectory directory = headers.directory(IMPORT_DIRECTORY);
    std::vector<ImportedDll> dlls;
    if (directory.size == 0) return dlls;
    // The walk is not bounded by directory.size; it ends at the first descriptor whose name and
    // address table are both 0.
    for (std::uint64_t at = directory.rva;; at += sizeof(ImportDescriptor)) {
        const auto record = image.record<ImportDescriptor>(at, "an import descriptor");
        if (record.name == 0 && record.address_table == 0) break;
        ImportedDll& dll = dlls.emplace_back(ImportedDll{
            .descriptor = at, .record = record, .name = image.text(record.name, "an imported DLL's name")});
        if (record.address_table == 0) fail("the imports from " + dll.name + " have no address table");
        // With no lookup table, the address table is read in its place.
        const std::uint64_t lookup = record.lookup_table != 0 ? record.lookup_table : record.address_table;
        for (std::uint64_t i = 0;; ++i) {
            const auto entry = image.record<std::uint32_t>(lookup + 4 * i, "the imports from " + dll.name);
            if (entry == 0) break;
            // A set IMPORT_BY_ORDINAL bit makes the low 16 bits an ordinal. Otherwise the entry is
            // the RVA of a hint-name record, whose 2-byte hint comes before the name, hence the +
            // 2.
            ImportedDll::Function function{.by_ordinal = (entry & IMPORT_BY_ORDINAL) != 0,
                                           .ordinal = static_cast<std::uint16_t>(entry),
                                           .lookup_entry = lookup + 4 * i,
                                           .address_entry = record.address_table + 4 * i};
            if (!function.by_ordinal)
                function.name = image.text(std::uint64_t{entry} + 2, "a function imported from " + dll.name);
            dll.functions.push_back(std::move(function));
        }
    }
    return dlls;
}

Relocations read_relocations(const PeFile& headers, const ImageBytes& image) {
    const DataDirectory directory = headers.directory(RELOCATION_DIRECTORY);
    Relocations relocations;
    if (directory.size == 0) return relocations;
    const std::uint64_t end = std::uint64_t{directory.rva} + directory.size;
    for (std::uint64_t at = directory.rva; at < end;) {
        const auto block = image.record<RelocationBlock>(at, "a base relocation block");
        // A block needs room for its own header, whole 16-bit entries and no more than the
        // directory has left. A size of 0 would keep at from advancing, and an oversized one would
        // run past the directory's end.
        if (block.block_size < sizeof(RelocationBlock) || block.block_size % 2 != 0 ||
            block.block_size > end - at)
            fail("the base relocation block at RVA " + hex(at) + " has an impossible size of " +
                 std::to_string(block.block_size) + " bytes");
        relocations.blocks.push_back(at);
        // Entries fill the rest of the block, and each one's position is recorded, padding
        // included.
        for (std::uint64_t entry_at = at + sizeof block; entry_at < at + block.block_size; entry_at += 2) {
            const auto entry = image.record<std::uint16_t>(entry_at, "a base relocation");
            relocations.entries.push_back(entry_at);
            // Each entry packs a 4-bit type above a 12-bit page offset: entry 0x3123 in a block
            // for page 0x2000 is HIGHLOW at RVA 0x2123.
            const std::uint16_t type = entry >> 12;
            const std::uint64_t target = std::uint64_t{block.page_rva} + (entry & 0xFFF);
            // ABSOLUTE entries pad a block and patch nothing.
            if (type == RELOCATION_ABSOLUTE) continue;
            if (type != RELOCATION_HIGHLOW)
                fail("base relocation of type " + std::to_string(type) + " for RVA " + hex(target) +
                     ": an i386 image has only HIGHLOW (3) and ABSOLUTE (0)");
            // The patched 4-byte word must lie wholly inside the image.
            require_in_image(headers.optional_header(), target, 4, "the word of a base relocation");
            relocations.words.push_back(target);
        }
        at += block.block_size;
    }
    return relocations;
}

Resources read_resources(const PeFile& headers, const ImageBytes& image) {
    const DataDirectory directory = headers.directory(RESOURCE_DIRECTORY);
    Resources resources;
    if (directory.size == 0) return resources;
    // Offsets inside the resource tree are relative to the directory's start and must stay within
    // its size. Entries with string names are dropped, so only numeric ids remain.
    auto entries = [&](std::uint32_t offset) {
        if (!fits64(offset, sizeof(ResourceDirectory), directory.size))
            fail("the resource directory points outside itself (offset " + hex(offset) + ")");
        const std::uint64_t at = directory.rva + std::uint64_t{offset};
        const auto table = image.record<ResourceDirectory>(at, "a resource directory");
        const std::uint32_t count = std::uint32_t{table.named_count} + table.id_count;
        const std::uint64_t first = std::uint64_t{offset} + sizeof(ResourceDirectory);
        if (!fits64(first, count * sizeof(ResourceEntry), directory.size))
            fail("the resource directory at offset " + hex(offset) + " runs past its end");
        resources.tables.push_back({at, count});
        std::vector<ResourceEntry> list;
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto entry = image.record<ResourceEntry>(directory.rva + first + i * sizeof(ResourceEntry),
                                                           "a resource entry");
            if ((entry.name & RESOURCE_NAMED) == 0) list.push_back(entry);
        }
        return list;
    };
    // The high bit of an entry's offset marks a subdirectory and is stripped to leave the offset.
    auto subdirectory = [&](const ResourceEntry& entry) {
        if ((entry.offset & RESOURCE_SUBDIRECTORY) == 0)
            fail("resource " + std::to_string(entry.name) + " lacks a level of the resource directory");
        return entry.offset & ~RESOURCE_SUBDIRECTORY;
    };
    // The tree is walked exactly three levels deep (type, id, language), so an offset pointing
    // back up cannot make the walk loop.
    for (const ResourceEntry& type : entries(0)) {
        for (const ResourceEntry& name : entries(subdirectory(type))) {
            const auto languages = entries(subdirectory(name));
            if (languages.empty()) continue;
            // Only the first language is used, and its offset must lead to a data entry, not to
            // another directory.
            const std::uint32_t offset = languages.front().offset;
            if ((offset & RESOURCE_SUBDIRECTORY) != 0 ||
                !fits64(offset, sizeof(ResourceDataEntry), directory.size))
                fail("resource " + std::to_string(name.name) + " of type " + std::to_string(type.name) +
                     " has a damaged data entry");
            const std::uint64_t at = directory.rva + std::uint64_t{offset};
            const auto data = image.record<ResourceDataEntry>(at, "a resource");
            // The data entry's RVA is relative to the image, not to the resource directory, so it
            // is checked against the image size.
            require_in_image(headers.optional_header(), data.rva, data.size,
                             "resource " + std::to_string(name.name));
            // type.name and name.name hold numeric ids here because named entries were dropped;
            // the casts keep their low 16 bits.
            resources.resources.push_back({.type = static_cast<std::uint16_t>(type.name),
                                           .id = static_cast<std::uint16_t>(name.name),
                                           .data_entry = at,
                                           .rva = data.rva,
                                           .size = data.size});
        }
    }
    return resources;
}

}  // namespace standin
