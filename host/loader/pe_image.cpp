// The host stand-in's own loader for .gau files. It reads the PE32 file with a bounds check on every
// offset and RVA, maps the image into memory of its own, applies the base relocations, binds the imports
// to the stand-in's functions and keeps the exports and the resource directory for later look-ups.
#include "host/loader/pe_image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "framework/boundary.h"
#include "host/calls/win32_imports.h"
#include "host/image/memory_map.h"
#include "host/isolation/module_call.h"

namespace standin {
namespace {

constexpr std::uint16_t MACHINE_I386 = 0x14C;
constexpr std::uint16_t OPTIONAL_HEADER_PE32 = 0x10B;

// FileHeader::characteristics
constexpr std::uint16_t FILE_RELOCS_STRIPPED = 0x0001;
constexpr std::uint16_t FILE_EXECUTABLE_IMAGE = 0x0002;
constexpr std::uint16_t FILE_DLL = 0x2000;

// SectionHeader::characteristics
constexpr std::uint32_t SECTION_EXECUTE = 0x20000000;
constexpr std::uint32_t SECTION_READ = 0x40000000;
constexpr std::uint32_t SECTION_WRITE = 0x80000000;

// Slots of the data directory the loader reads.
enum DirectorySlot : std::size_t {
    EXPORT_DIRECTORY = 0,
    IMPORT_DIRECTORY = 1,
    RESOURCE_DIRECTORY = 2,
    RELOCATION_DIRECTORY = 5,
};
constexpr std::size_t DIRECTORY_SLOTS = 16;

// Base relocation types an i386 image has.
constexpr std::uint16_t RELOCATION_ABSOLUTE = 0;  // padding, nothing to do
constexpr std::uint16_t RELOCATION_HIGHLOW = 3;   // add the shift to a 32-bit word

constexpr std::uint16_t RESOURCE_BITMAP = 2;
constexpr std::uint16_t RESOURCE_VERSION = 16;

constexpr std::uint32_t FIXED_FILE_INFO_SIGNATURE = 0xFEEF04BD;
constexpr std::uint32_t IMPORT_BY_ORDINAL = 0x80000000;
constexpr std::uint32_t RESOURCE_SUBDIRECTORY = 0x80000000;
constexpr std::uint32_t RESOURCE_NAMED = 0x80000000;

// Limits a well-formed file stays far below; beyond them the file is damaged, not large.
constexpr std::uint32_t MAX_IMAGE_SIZE = 64u << 20;
constexpr std::uint16_t MAX_SECTIONS = 96;
constexpr std::uint32_t MAX_EXPORTS = 65536;
constexpr std::size_t MAX_NAME = 512;

#pragma pack(push, 1)
// The records of a PE file, laid out as in the file; all words little-endian.
struct DosHeader {
    char magic[2];                // "MZ"
    std::uint8_t dos_fields[58];  // the MS-DOS program's header; not read
    std::uint32_t pe_offset;      // file offset of "PE\0\0" and the file header
};
struct FileHeader {
    std::uint16_t machine;  // MACHINE_I386
    std::uint16_t section_count;
    std::uint32_t time_stamp;
    std::uint32_t symbol_table;  // debugging symbols; no loader reads them
    std::uint32_t symbol_count;
    std::uint16_t optional_header_size;  // the optional header and its data directory
    std::uint16_t characteristics;       // FILE_* bits
};
struct DataDirectory {
    std::uint32_t rva;
    std::uint32_t size;
};
struct OptionalHeader {
    std::uint16_t magic;  // OPTIONAL_HEADER_PE32
    std::uint8_t linker_major;
    std::uint8_t linker_minor;
    std::uint32_t code_size;
    std::uint32_t initialized_data_size;
    std::uint32_t uninitialized_data_size;
    std::uint32_t entry_point;  // RVA of the DLL entry point, or 0
    std::uint32_t code_base;
    std::uint32_t data_base;
    std::uint32_t image_base;         // the preferred address; base relocations move the image elsewhere
    std::uint32_t section_alignment;  // in memory
    std::uint32_t file_alignment;     // in the file
    std::uint16_t os_major;
    std::uint16_t os_minor;
    std::uint16_t image_major;
    std::uint16_t image_minor;
    std::uint16_t subsystem_major;
    std::uint16_t subsystem_minor;
    std::uint32_t win32_version;
    std::uint32_t image_size;    // bytes of memory the image takes
    std::uint32_t headers_size;  // bytes of headers mapped at the image base
    std::uint32_t checksum;
    std::uint16_t subsystem;
    std::uint16_t dll_characteristics;
    std::uint32_t stack_reserve;
    std::uint32_t stack_commit;
    std::uint32_t heap_reserve;
    std::uint32_t heap_commit;
    std::uint32_t loader_flags;
    std::uint32_t directory_count;  // entries of the data directory that follows
};
struct SectionHeader {
    char name[8];                   // zero-padded, not always terminated
    std::uint32_t virtual_size;     // bytes in memory; 0 means raw_size
    std::uint32_t virtual_address;  // RVA
    std::uint32_t raw_size;         // bytes in the file; the rest of virtual_size is zero
    std::uint32_t raw_pointer;      // file offset
    std::uint32_t relocations_pointer;
    std::uint32_t line_numbers_pointer;
    std::uint16_t relocation_count;
    std::uint16_t line_number_count;
    std::uint32_t characteristics;  // SECTION_* bits
};
struct ExportDirectory {
    std::uint32_t characteristics;
    std::uint32_t time_stamp;
    std::uint16_t major;
    std::uint16_t minor;
    std::uint32_t name;  // RVA of the DLL's own name
    std::uint32_t ordinal_base;
    std::uint32_t function_count;  // entries of the address table
    std::uint32_t name_count;      // entries of the name and name-ordinal tables
    std::uint32_t functions;       // RVA of the address table: one RVA per function
    std::uint32_t names;           // RVA of the name table: one name RVA per named export
    std::uint32_t name_ordinals;   // RVA of 16-bit indices into the address table, one per name
};
struct ImportDescriptor {
    std::uint32_t lookup_table;  // RVA of what is imported, one word per function; 0: use address_table
    std::uint32_t time_stamp;
    std::uint32_t forwarder_chain;
    std::uint32_t name;           // RVA of the DLL's name
    std::uint32_t address_table;  // RVA of the words the loader fills with the functions' addresses
};
struct RelocationBlock {
    std::uint32_t page_rva;    // the entries' offsets count from here
    std::uint32_t block_size;  // this header and the 16-bit entries after it: type << 12 | offset
};
struct ResourceDirectory {
    std::uint32_t characteristics;
    std::uint32_t time_stamp;
    std::uint16_t major;
    std::uint16_t minor;
    std::uint16_t named_count;  // entries named by text; they come first
    std::uint16_t id_count;     // entries named by number
};
struct ResourceEntry {
    std::uint32_t name;    // the number, or RESOURCE_NAMED | offset of a name
    std::uint32_t offset;  // RESOURCE_SUBDIRECTORY | offset of a directory, or offset of a data entry
};
struct ResourceDataEntry {
    std::uint32_t rva;  // the resource's bytes; an RVA, unlike the offsets in the directory
    std::uint32_t size;
    std::uint32_t code_page;
    std::uint32_t reserved;
};
struct FixedFileInfo {
    std::uint32_t signature;  // FIXED_FILE_INFO_SIGNATURE
    std::uint32_t struct_version;
    std::uint32_t file_version_ms;  // major << 16 | minor
    std::uint32_t file_version_ls;  // build << 16 | revision
    std::uint32_t product_version_ms;
    std::uint32_t product_version_ls;
    std::uint32_t flags_mask;
    std::uint32_t flags;
    std::uint32_t os;
    std::uint32_t type;
    std::uint32_t subtype;
    std::uint32_t date_ms;
    std::uint32_t date_ls;
};
#pragma pack(pop)
static_assert(sizeof(DosHeader) == 64);
static_assert(offsetof(DosHeader, pe_offset) == 0x3C);
static_assert(sizeof(FileHeader) == 20);
static_assert(sizeof(OptionalHeader) == 96);
static_assert(offsetof(OptionalHeader, entry_point) == 16);
static_assert(offsetof(OptionalHeader, image_base) == 28);
static_assert(offsetof(OptionalHeader, image_size) == 56);
static_assert(offsetof(OptionalHeader, directory_count) == 92);
static_assert(sizeof(SectionHeader) == 40);
static_assert(offsetof(SectionHeader, characteristics) == 36);
static_assert(sizeof(ExportDirectory) == 40);
static_assert(sizeof(ImportDescriptor) == 20);
static_assert(sizeof(RelocationBlock) == 8);
static_assert(sizeof(ResourceDirectory) == 16);
static_assert(sizeof(ResourceEntry) == 8);
static_assert(sizeof(ResourceDataEntry) == 16);
static_assert(sizeof(FixedFileInfo) == 52);

std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// Whether [offset, offset + length) lies within size bytes; safe from overflow.
bool fits64(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    return offset <= size && length <= size - offset;
}

std::size_t align4(std::size_t offset) {
    return (offset + 3) & ~std::size_t{3};
}

std::string utf8_from_utf16(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;  // half a surrogate pair
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// One block of a version resource: a length, a key, a value, and child blocks, each on a 4-byte boundary
// counted from the start of the resource.
struct VersionBlock {
    std::u16string key;
    std::span<const std::byte> value;
    bool text = false;  // the value is UTF-16 text rather than bytes
    std::span<const std::byte> children;
};

std::uint16_t read_u16(std::span<const std::byte> data, std::size_t at) {
    if (!fits64(at, 2, data.size())) throw std::runtime_error("version resource is cut short");
    std::uint16_t value;
    std::memcpy(&value, data.data() + at, 2);
    return value;
}

// Reads the block at offset and moves offset to the next sibling. Offsets count from the start of data,
// which itself starts on a 4-byte boundary of the resource.
VersionBlock read_version_block(std::span<const std::byte> data, std::size_t& offset) {
    const std::size_t start = offset;
    const std::uint16_t length = read_u16(data, start);
    const std::uint16_t value_length = read_u16(data, start + 2);
    const std::uint16_t type = read_u16(data, start + 4);
    if (length < 6 || !fits64(start, length, data.size()))
        throw std::runtime_error("version resource block at byte " + std::to_string(start) + " claims " +
                                 std::to_string(length) + " bytes");
    const std::size_t end = start + length;
    VersionBlock block;
    std::size_t at = start + 6;
    for (;; at += 2) {
        if (at + 2 > end) throw std::runtime_error("version resource key has no end");
        const std::uint16_t c = read_u16(data, at);
        if (c == 0) break;
        block.key += static_cast<char16_t>(c);
    }
    at = std::min(align4(at + 2), end);
    // Text values count UTF-16 characters; some writers count bytes, so the block's end bounds them too.
    block.text = type == 1;
    const std::size_t value_bytes = block.text ? std::size_t{value_length} * 2 : value_length;
    if (!block.text && !fits64(at, value_bytes, end))
        throw std::runtime_error("version resource value of block at byte " + std::to_string(start) +
                                 " runs past the block");
    const std::size_t value_end = std::min(at + value_bytes, end);
    block.value = data.subspan(at, value_end - at);
    const std::size_t children_at = std::min(align4(value_end), end);
    block.children = data.subspan(children_at, end - children_at);
    offset = align4(end);
    return block;
}

// Calls visit for every child block; stops at padding (a zero length) at the end.
template <class Visit>
void for_each_child(std::span<const std::byte> children, Visit visit) {
    for (std::size_t at = 0; at + 6 <= children.size() && read_u16(children, at) != 0;)
        visit(read_version_block(children, at));
}

std::string text_value(const VersionBlock& block) {
    std::u16string text;
    for (std::size_t at = 0; at + 2 <= block.value.size(); at += 2) {
        const std::uint16_t c = read_u16(block.value, at);
        if (c == 0) break;
        text += static_cast<char16_t>(c);
    }
    return utf8_from_utf16(text);
}

VersionInfo parse_version_resource(std::span<const std::byte> data) {
    std::size_t offset = 0;
    const VersionBlock root = read_version_block(data, offset);
    if (root.key != u"VS_VERSION_INFO")
        throw std::runtime_error("version resource does not start with VS_VERSION_INFO");
    if (root.value.size() < sizeof(FixedFileInfo))
        throw std::runtime_error("version resource has no fixed part");
    FixedFileInfo fixed;
    std::memcpy(&fixed, root.value.data(), sizeof fixed);
    if (fixed.signature != FIXED_FILE_INFO_SIGNATURE)
        throw std::runtime_error("version resource's fixed part has the signature " + hex(fixed.signature));
    auto split = [](std::uint32_t ms, std::uint32_t ls) {
        return std::array<std::uint16_t, 4>{
            static_cast<std::uint16_t>(ms >> 16), static_cast<std::uint16_t>(ms),
            static_cast<std::uint16_t>(ls >> 16), static_cast<std::uint16_t>(ls)};
    };
    VersionInfo info{
        .file_version = split(fixed.file_version_ms, fixed.file_version_ls),
        .product_version = split(fixed.product_version_ms, fixed.product_version_ls),
        .file_flags_mask = fixed.flags_mask,
        .file_flags = fixed.flags,
        .file_os = fixed.os,
        .file_type = fixed.type,
        .file_subtype = fixed.subtype,
    };
    for_each_child(root.children, [&](const VersionBlock& part) {
        if (part.key == u"StringFileInfo") {
            for_each_child(part.children, [&](const VersionBlock& table) {
                VersionInfo::StringTable strings{.key = utf8_from_utf16(table.key)};
                for_each_child(table.children, [&](const VersionBlock& string) {
                    strings.strings.push_back({utf8_from_utf16(string.key), text_value(string)});
                });
                info.string_tables.push_back(std::move(strings));
            });
        } else if (part.key == u"VarFileInfo") {
            for_each_child(part.children, [&](const VersionBlock& var) {
                if (var.key != u"Translation") return;
                for (std::size_t at = 0; at + 4 <= var.value.size(); at += 4)
                    info.translations.push_back({read_u16(var.value, at), read_u16(var.value, at + 2)});
            });
        }
    });
    return info;
}

// Memory of our own for the image, given back when the image goes.
class Mapping {
  public:
    Mapping() = default;
    Mapping(void* address, std::size_t length) : address_(address), length_(length) {}
    Mapping(Mapping&& other) noexcept
        : address_(std::exchange(other.address_, nullptr)), length_(std::exchange(other.length_, 0)) {}
    Mapping& operator=(Mapping&& other) noexcept {
        std::swap(address_, other.address_);
        std::swap(length_, other.length_);
        return *this;
    }
    ~Mapping() {
        if (address_ != nullptr) munmap(address_, length_);
    }
    std::byte* data() const { return static_cast<std::byte*>(address_); }
    std::size_t length() const { return length_; }

  private:
    void* address_ = nullptr;
    std::size_t length_ = 0;
};

Mapping map_anywhere(std::size_t length, void* hint) {
    void* address = mmap(hint, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED) throw std::runtime_error("cannot map " + std::to_string(length) + " bytes");
    return Mapping(address, length);
}

using EntryPoint = std::int32_t(GAUGE_CALL*)(void* module, std::uint32_t reason, void* reserved);

// What a gauge module may import: what the stand-in offers in win32_imports.h.
class GaugeImports final : public ImportBinder {
  public:
    void* by_name(std::string_view dll, std::string_view name) const override {
        return host_import(dll, name);
    }
    void* by_ordinal(std::string_view dll, std::uint16_t ordinal) const override {
        return host_import(dll, ordinal);
    }
    std::string offered() const override { return std::string(HOST_IMPORTS_OFFERED); }
};
const GaugeImports gauge_module_imports;

class GauImage final : public PeImage {
  public:
    GauImage(std::string path, const PeLoadOptions& options) : path_(std::move(path)) {
        // A FIFO, a device or a file far larger than any module is refused before anything is read.
        if (std::string reason = unreadable_file_reason(path_, MAX_IMAGE_SIZE); !reason.empty()) fail(reason);
        file_ = read_file(path_, MAX_IMAGE_SIZE);  // its errors name the file
        read_headers();
        map_image(options);
        relocate();
        read_exports();
        if (!options.library)
            for (const char* record : {"Linkage", "ImportTable"})
                if (!exports_.contains(record))
                    fail(std::string("exports no \"") + record +
                         "\"; a gauge module exports Linkage and ImportTable");
        bind_imports(options.imports != nullptr ? *options.imports : gauge_module_imports);
        read_resources();
        protect_sections();
        map_memory();
        require_readable_resources();
        file_.clear();
        file_.shrink_to_fit();
    }

    ~GauImage() override {
        if (attached_) try {
                call_entry_point(DLL_PROCESS_DETACH);
            } catch (const std::exception&) {
                // At unload nothing is left to report to.
            }
    }

    const std::string& path() const override { return path_; }

    void* find_export(std::string_view name) const override {
        auto found = exports_.find(name);
        return found == exports_.end() ? nullptr : mapping_.data() + found->second;
    }

    void* find_export(std::uint16_t ordinal) const override {
        auto found = ordinals_.find(ordinal);
        return found == ordinals_.end() ? nullptr : mapping_.data() + found->second;
    }

    std::optional<Bitmap> load_bitmap(std::int32_t resource_id) const override {
        if (resource_id < 0 || resource_id > 0xFFFF) return std::nullopt;
        auto found = resources_.find({RESOURCE_BITMAP, static_cast<std::uint16_t>(resource_id)});
        if (found == resources_.end()) return std::nullopt;
        try {
            return parse_dib(found->second);
        } catch (const std::runtime_error& error) {
            fail("bitmap " + std::to_string(resource_id) + ": " + error.what());
        }
    }

    std::vector<std::int32_t> bitmap_ids() const override {
        std::vector<std::int32_t> ids;
        for (const auto& [key, data] : resources_)
            if (key.first == RESOURCE_BITMAP) ids.push_back(key.second);
        return ids;
    }

    std::uint64_t bitmap_resource_bytes() const override {
        std::uint64_t bytes = 0;
        for (const auto& [key, data] : resources_)
            if (key.first == RESOURCE_BITMAP) bytes += data.size();
        return bytes;
    }

    std::optional<VersionInfo> version_info() const override {
        auto found = resources_.lower_bound({RESOURCE_VERSION, 0});
        if (found == resources_.end() || found->first.first != RESOURCE_VERSION) return std::nullopt;
        try {
            return parse_version_resource(found->second);
        } catch (const std::runtime_error& error) {
            fail(error.what());
        }
    }

    std::int32_t call_entry_point(std::uint32_t reason) override {
        if (optional_.entry_point == 0) fail("has no entry point");
        auto entry = reinterpret_cast<EntryPoint>(mapping_.data() + optional_.entry_point);
        if (accessible(reinterpret_cast<const void*>(entry), ACCESS_EXECUTE) == 0)
            fail("the entry point (RVA " + hex(optional_.entry_point) + ") lies in " +
                 where(reinterpret_cast<const void*>(entry)) + ", which holds no code");
        std::int32_t result = 0;
        call_module(
            *this,
            [&] {
                result = static_cast<std::int32_t>(call_module_code(
                    reinterpret_cast<const void*>(entry), {argument_word(mapping_.data()), reason, 0}));
            },
            [&] { return "the entry point (reason " + std::to_string(reason) + ")"; });
        if (reason == DLL_PROCESS_ATTACH) attached_ = result != 0;
        if (reason == DLL_PROCESS_DETACH) attached_ = false;
        return result;
    }

    void* resource_handle() const override { return mapping_.data(); }

    std::size_t accessible(const void* address, unsigned access) const override {
        return memory_.accessible(address, access);
    }

    std::string where(const void* address) const override {
        const MemoryMap::Region* region = memory_.region_at(address);
        if (region == nullptr) return {};
        const std::uint64_t offset = reinterpret_cast<std::uintptr_t>(address) - region->start;
        return region->name + "+" + hex(offset);
    }

    std::uintptr_t base() const override { return reinterpret_cast<std::uintptr_t>(mapping_.data()); }
    std::uint32_t preferred_base() const override { return optional_.image_base; }
    std::uint32_t size() const override { return optional_.image_size; }

  private:
    [[noreturn]] void fail(const std::string& text) const { throw std::runtime_error(path_ + ": " + text); }

    template <class T>
    T file_record(std::uint64_t offset, const std::string& what) const {
        if (!fits64(offset, sizeof(T), file_.size()))
            fail("truncated: " + what + " needs file bytes " + std::to_string(offset) + " to " +
                 std::to_string(offset + sizeof(T)) + ", the file has " + std::to_string(file_.size()));
        T value;
        std::memcpy(&value, file_.data() + offset, sizeof(T));
        return value;
    }

    void require_in_image(std::uint64_t rva, std::uint64_t length, const std::string& what) const {
        if (!fits64(rva, length, optional_.image_size))
            fail(what + " (RVA " + hex(rva) + ", " + std::to_string(length) +
                 " bytes) lies outside the image of " + hex(optional_.image_size) + " bytes");
    }

    template <class T>
    T image_record(std::uint64_t rva, const std::string& what) const {
        require_in_image(rva, sizeof(T), what);
        T value;
        std::memcpy(&value, mapping_.data() + rva, sizeof(T));
        return value;
    }

    void write_image_word(std::uint64_t rva, std::uint32_t value, const std::string& what) {
        require_in_image(rva, 4, what);
        std::memcpy(mapping_.data() + rva, &value, 4);
    }

    std::string image_string(std::uint64_t rva, const std::string& what) const {
        require_in_image(rva, 1, what);
        const char* text = reinterpret_cast<const char*>(mapping_.data() + rva);
        const std::size_t room = std::min<std::uint64_t>(optional_.image_size - rva, MAX_NAME);
        const std::size_t length = strnlen(text, room);
        if (length == room) fail(what + " at RVA " + hex(rva) + " has no end");
        return std::string(text, length);
    }

    void read_headers() {
        if (file_.empty()) fail("not a Windows module: the file is empty");
        if (file_.size() < 2 || file_[0] != std::byte{'M'} || file_[1] != std::byte{'Z'})
            fail("not a Windows module: it does not start with \"MZ\"");
        const auto dos = file_record<DosHeader>(0, "the MS-DOS header");
        const std::uint32_t signature = file_record<std::uint32_t>(dos.pe_offset, "the PE signature");
        if (std::memcmp(&signature, "PE\0\0", 4) != 0)
            fail("not a PE file: no \"PE\" signature at offset " + hex(dos.pe_offset));
        header_ = file_record<FileHeader>(std::uint64_t{dos.pe_offset} + 4, "the file header");
        if (header_.machine != MACHINE_I386)
            fail("built for machine " + hex(header_.machine) + ", not for i386 (" + hex(MACHINE_I386) + ")");
        if ((header_.characteristics & FILE_EXECUTABLE_IMAGE) == 0) fail("not an executable image");
        if ((header_.characteristics & FILE_DLL) == 0) fail("not a DLL");

        const std::uint64_t optional_at = std::uint64_t{dos.pe_offset} + 4 + sizeof(FileHeader);
        if (header_.optional_header_size < sizeof(OptionalHeader))
            fail("the optional header has " + std::to_string(header_.optional_header_size) +
                 " bytes, too few");
        optional_ = file_record<OptionalHeader>(optional_at, "the optional header");
        if (optional_.magic != OPTIONAL_HEADER_PE32)
            fail("optional header magic " + hex(optional_.magic) + ": not a PE32 (32-bit) image");
        const std::size_t directories = std::min<std::size_t>(optional_.directory_count, DIRECTORY_SLOTS);
        if (header_.optional_header_size < sizeof(OptionalHeader) + directories * sizeof(DataDirectory))
            fail("the optional header is too small for its " + std::to_string(directories) +
                 " data directories");
        for (std::size_t slot = 0; slot < directories; ++slot)
            directories_[slot] = file_record<DataDirectory>(
                optional_at + sizeof(OptionalHeader) + slot * sizeof(DataDirectory), "the data directory");

        if (optional_.image_base % 0x10000 != 0)
            fail("image base " + hex(optional_.image_base) + " is not on 64 KB");
        if (optional_.image_size == 0 || optional_.image_size > MAX_IMAGE_SIZE)
            fail("image size " + hex(optional_.image_size) + " is impossible");
        const std::uint32_t alignment = optional_.section_alignment;
        if (alignment == 0 || (alignment & (alignment - 1)) != 0)
            fail("section alignment " + hex(alignment) + " is not a power of two");
        if (optional_.headers_size > optional_.image_size) fail("the headers are larger than the image");
        if (optional_.headers_size > file_.size())
            fail("truncated: the headers need " + std::to_string(optional_.headers_size) +
                 " bytes, the file has " + std::to_string(file_.size()));
        if (optional_.entry_point >= optional_.image_size)
            fail("entry point " + hex(optional_.entry_point) + " lies outside the image");

        if (header_.section_count == 0 || header_.section_count > MAX_SECTIONS)
            fail(std::to_string(header_.section_count) + " sections is impossible");
        const std::uint64_t table_at = optional_at + header_.optional_header_size;
        std::uint64_t previous_end = optional_.headers_size;
        for (std::uint16_t i = 0; i < header_.section_count; ++i) {
            const auto section =
                file_record<SectionHeader>(table_at + i * sizeof(SectionHeader), "the section table");
            const std::string name = "section " + std::string(section.name, strnlen(section.name, 8));
            const std::uint32_t mapped = section.virtual_size != 0 ? section.virtual_size : section.raw_size;
            if (section.virtual_address < previous_end)
                fail(name + " at RVA " + hex(section.virtual_address) +
                     " overlaps the headers or the section before");
            if (!fits64(section.virtual_address, mapped, optional_.image_size))
                fail(name + " (RVA " + hex(section.virtual_address) + ", " + hex(mapped) +
                     " bytes) lies outside the image");
            if (section.raw_size != 0 && !fits64(section.raw_pointer, section.raw_size, file_.size()))
                fail("truncated: " + name + " needs file bytes " + std::to_string(section.raw_pointer) +
                     " to " + std::to_string(std::uint64_t{section.raw_pointer} + section.raw_size) +
                     ", the file has " + std::to_string(file_.size()));
            previous_end = std::uint64_t{section.virtual_address} + mapped;
            sections_.push_back(section);
        }
        const char* names[DIRECTORY_SLOTS] = {"the export directory",
                                              "the import directory",
                                              "the resource directory",
                                              nullptr,
                                              nullptr,
                                              "the base relocation directory"};
        for (std::size_t slot :
             {EXPORT_DIRECTORY, IMPORT_DIRECTORY, RESOURCE_DIRECTORY, RELOCATION_DIRECTORY})
            if (directories_[slot].size != 0)
                require_in_image(directories_[slot].rva, directories_[slot].size, names[slot]);
    }

    void map_image(const PeLoadOptions& options) {
        const std::size_t page = sysconf(_SC_PAGESIZE);
        const std::size_t length = (std::size_t{optional_.image_size} + page - 1) / page * page;
        auto* preferred = reinterpret_cast<void*>(std::uintptr_t{optional_.image_base});
        if (!options.avoid_preferred_base) {
            // A hint: the system gives the preferred range when it is free, another one otherwise.
            mapping_ = map_anywhere(length, preferred);
        } else {
            Mapping first = map_anywhere(length, nullptr);
            if (first.data() == preferred)
                mapping_ =
                    map_anywhere(length, nullptr);  // the first keeps the preferred range taken meanwhile
            else
                mapping_ = std::move(first);
        }
        std::memcpy(mapping_.data(), file_.data(), optional_.headers_size);
        for (const SectionHeader& section : sections_) {
            const std::uint32_t mapped = section.virtual_size != 0 ? section.virtual_size : section.raw_size;
            std::memcpy(mapping_.data() + section.virtual_address, file_.data() + section.raw_pointer,
                        std::min(section.raw_size, mapped));
        }
    }

    // Every relocation entry is checked, whether or not the image moved; the words are changed only when it
    // did.
    void relocate() {
        const std::uint32_t shift = static_cast<std::uint32_t>(base()) - optional_.image_base;
        const DataDirectory directory = directories_[RELOCATION_DIRECTORY];
        if (shift != 0 && (directory.size == 0 || (header_.characteristics & FILE_RELOCS_STRIPPED) != 0))
            fail("has no base relocations and cannot move from its preferred base " +
                 hex(optional_.image_base));
        if (directory.size == 0) return;
        const std::uint64_t end = std::uint64_t{directory.rva} + directory.size;
        for (std::uint64_t at = directory.rva; at < end;) {
            const auto block = image_record<RelocationBlock>(at, "a base relocation block");
            if (block.block_size < sizeof(RelocationBlock) || block.block_size % 2 != 0 ||
                block.block_size > end - at)
                fail("the base relocation block at RVA " + hex(at) + " has an impossible size of " +
                     std::to_string(block.block_size) + " bytes");
            for (std::uint64_t entry_at = at + sizeof block; entry_at < at + block.block_size;
                 entry_at += 2) {
                const auto entry = image_record<std::uint16_t>(entry_at, "a base relocation");
                const std::uint16_t type = entry >> 12;
                const std::uint64_t target = std::uint64_t{block.page_rva} + (entry & 0xFFF);
                if (type == RELOCATION_ABSOLUTE) continue;
                if (type != RELOCATION_HIGHLOW)
                    fail("base relocation of type " + std::to_string(type) + " for RVA " + hex(target) +
                         ": an i386 image has only HIGHLOW (3) and ABSOLUTE (0)");
                const auto word = image_record<std::uint32_t>(target, "the word of a base relocation");
                if (shift != 0) write_image_word(target, word + shift, "the word of a base relocation");
            }
            at += block.block_size;
        }
    }

    void read_exports() {
        const DataDirectory directory = directories_[EXPORT_DIRECTORY];
        if (directory.size == 0) return;
        const auto table = image_record<ExportDirectory>(directory.rva, "the export directory");
        if (table.function_count > MAX_EXPORTS || table.name_count > table.function_count)
            fail("the export directory lists " + std::to_string(table.function_count) + " functions and " +
                 std::to_string(table.name_count) + " names");
        require_in_image(table.functions, std::uint64_t{table.function_count} * 4,
                         "the export address table");
        require_in_image(table.names, std::uint64_t{table.name_count} * 4, "the export name table");
        require_in_image(table.name_ordinals, std::uint64_t{table.name_count} * 2,
                         "the export ordinal table");
        for (std::uint32_t i = 0; i < table.name_count; ++i) {
            const std::string name = image_string(
                image_record<std::uint32_t>(table.names + 4 * std::uint64_t{i}, "an export name"),
                "an export name");
            const auto index =
                image_record<std::uint16_t>(table.name_ordinals + 2 * std::uint64_t{i}, "an export");
            if (index >= table.function_count) fail("export \"" + name + "\" has no address");
            const auto rva =
                image_record<std::uint32_t>(table.functions + 4 * std::uint64_t{index}, "an export");
            // An address inside the export directory names another DLL's function; no module has one, and
            // there is nothing here to forward to.
            if (rva >= directory.rva && rva - directory.rva < directory.size) continue;
            if (rva == 0 || rva >= optional_.image_size)
                fail("export \"" + name + "\" at RVA " + hex(rva) + " lies outside the image");
            exports_.emplace(name, rva);
        }
        // Every function by its ordinal, named or not; unused slots of the address table hold 0.
        for (std::uint32_t i = 0; i < table.function_count; ++i) {
            const auto rva = image_record<std::uint32_t>(table.functions + 4 * std::uint64_t{i}, "an export");
            const std::uint64_t ordinal = std::uint64_t{table.ordinal_base} + i;
            if (rva == 0 || rva >= optional_.image_size || ordinal > 0xFFFF) continue;
            if (rva >= directory.rva && rva - directory.rva < directory.size) continue;  // forwarded
            ordinals_.emplace(static_cast<std::uint16_t>(ordinal), rva);
        }
    }

    void bind_imports(const ImportBinder& binder) {
        const DataDirectory directory = directories_[IMPORT_DIRECTORY];
        if (directory.size == 0) return;
        std::vector<std::string> refused;
        for (std::uint64_t at = directory.rva;; at += sizeof(ImportDescriptor)) {
            const auto dll = image_record<ImportDescriptor>(at, "an import descriptor");
            if (dll.name == 0 && dll.address_table == 0) break;
            const std::string dll_name = image_string(dll.name, "an imported DLL's name");
            if (dll.address_table == 0) fail("the imports from " + dll_name + " have no address table");
            const std::uint64_t lookup = dll.lookup_table != 0 ? dll.lookup_table : dll.address_table;
            for (std::uint64_t i = 0;; ++i) {
                const auto entry =
                    image_record<std::uint32_t>(lookup + 4 * i, "the imports from " + dll_name);
                if (entry == 0) break;
                void* function = nullptr;
                std::string what;
                if ((entry & IMPORT_BY_ORDINAL) != 0) {
                    const auto ordinal = static_cast<std::uint16_t>(entry);
                    function = binder.by_ordinal(dll_name, ordinal);
                    what = "ordinal " + std::to_string(ordinal);
                } else {
                    what = image_string(std::uint64_t{entry} + 2, "a function imported from " + dll_name);
                    function = binder.by_name(dll_name, what);
                }
                if (function == nullptr) {
                    refused.push_back(what + " from " + dll_name);
                    continue;
                }
                write_image_word(dll.address_table + 4 * i,
                                 static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(function)),
                                 "the import address table of " + dll_name);
            }
        }
        if (!refused.empty()) {
            std::string list;
            for (const std::string& each : refused) list += (list.empty() ? "" : ", ") + each;
            fail("imports " + list + ", which the host stand-in does not offer (it offers " +
                 binder.offered() + ")");
        }
    }

    // The directory has three levels: type, name, language. Resources named by text are skipped (the
    // modules number theirs); of the languages the first is taken.
    void read_resources() {
        const DataDirectory directory = directories_[RESOURCE_DIRECTORY];
        if (directory.size == 0) return;
        auto entries = [&](std::uint32_t offset) {
            if (!fits64(offset, sizeof(ResourceDirectory), directory.size))
                fail("the resource directory points outside itself (offset " + hex(offset) + ")");
            const auto table = image_record<ResourceDirectory>(directory.rva + std::uint64_t{offset},
                                                               "a resource directory");
            const std::uint32_t count = std::uint32_t{table.named_count} + table.id_count;
            const std::uint64_t first = std::uint64_t{offset} + sizeof(ResourceDirectory);
            if (!fits64(first, count * sizeof(ResourceEntry), directory.size))
                fail("the resource directory at offset " + hex(offset) + " runs past its end");
            std::vector<ResourceEntry> list;
            for (std::uint32_t i = 0; i < count; ++i) {
                const auto entry = image_record<ResourceEntry>(
                    directory.rva + first + i * sizeof(ResourceEntry), "a resource entry");
                if ((entry.name & RESOURCE_NAMED) == 0) list.push_back(entry);
            }
            return list;
        };
        auto subdirectory = [&](const ResourceEntry& entry) {
            if ((entry.offset & RESOURCE_SUBDIRECTORY) == 0)
                fail("resource " + std::to_string(entry.name) + " lacks a level of the resource directory");
            return entry.offset & ~RESOURCE_SUBDIRECTORY;
        };
        for (const ResourceEntry& type : entries(0)) {
            for (const ResourceEntry& name : entries(subdirectory(type))) {
                const auto languages = entries(subdirectory(name));
                if (languages.empty()) continue;
                const std::uint32_t offset = languages.front().offset;
                if ((offset & RESOURCE_SUBDIRECTORY) != 0 ||
                    !fits64(offset, sizeof(ResourceDataEntry), directory.size))
                    fail("resource " + std::to_string(name.name) + " of type " + std::to_string(type.name) +
                         " has a damaged data entry");
                const auto data =
                    image_record<ResourceDataEntry>(directory.rva + std::uint64_t{offset}, "a resource");
                require_in_image(data.rva, data.size, "resource " + std::to_string(name.name));
                resources_.emplace(
                    std::pair{static_cast<std::uint16_t>(type.name), static_cast<std::uint16_t>(name.name)},
                    std::span<const std::byte>(mapping_.data() + data.rva, data.size));
            }
        }
    }

    // Gives each section the access its characteristics ask for, as Windows does, so that a module writing
    // to its constant data faults here as it would there. Sections smaller than a page share pages, and
    // then the whole image stays readable, writable and executable.
    void protect_sections() {
        const std::size_t page = sysconf(_SC_PAGESIZE);
        if (optional_.section_alignment < page) {
            mprotect(mapping_.data(), mapping_.length(), PROT_READ | PROT_WRITE | PROT_EXEC);
            return;
        }
        mprotect(mapping_.data(), mapping_.length(), PROT_READ);
        for (const SectionHeader& section : sections_) {
            const std::uint32_t mapped = section.virtual_size != 0 ? section.virtual_size : section.raw_size;
            const std::size_t length = (std::size_t{mapped} + page - 1) / page * page;
            if (length != 0 &&
                mprotect(mapping_.data() + section.virtual_address, length, access_of(section)) != 0)
                fail("cannot set the access of a section");
        }
    }

    static int access_of(const SectionHeader& section) {
        int access = PROT_NONE;
        if ((section.characteristics & SECTION_READ) != 0) access |= PROT_READ;
        if ((section.characteristics & SECTION_WRITE) != 0) access |= PROT_WRITE;
        if ((section.characteristics & SECTION_EXECUTE) != 0) access |= PROT_EXEC;
        return access;
    }

    static unsigned access_bits(int protection) {
        return ((protection & PROT_READ) != 0 ? ACCESS_READ : 0) |
               ((protection & PROT_WRITE) != 0 ? ACCESS_WRITE : 0) |
               ((protection & PROT_EXEC) != 0 ? ACCESS_EXECUTE : 0);
    }

    // The map the host checks module pointers against: the protection protect_sections gave each page,
    // named after the section that holds it.
    void map_memory() {
        const std::size_t page = sysconf(_SC_PAGESIZE);
        const bool shared_pages = optional_.section_alignment < page;
        const std::uintptr_t base = this->base();
        const unsigned all = ACCESS_READ | ACCESS_WRITE | ACCESS_EXECUTE;
        memory_.set(base, optional_.image_size, shared_pages ? all : ACCESS_READ, "the image");
        memory_.set(base, std::min(optional_.headers_size, optional_.image_size),
                    shared_pages ? all : ACCESS_READ, "the headers");
        for (const SectionHeader& section : sections_) {
            const std::uint32_t mapped = section.virtual_size != 0 ? section.virtual_size : section.raw_size;
            std::uint64_t length = shared_pages ? mapped : (std::uint64_t{mapped} + page - 1) / page * page;
            length = std::min<std::uint64_t>(length, optional_.image_size - section.virtual_address);
            memory_.set(base + section.virtual_address, static_cast<std::size_t>(length),
                        shared_pages ? all : access_bits(access_of(section)),
                        "section " + std::string(section.name, strnlen(section.name, 8)));
        }
    }

    // The resources are read when the host asks for a bitmap or the version, so they must be readable.
    void require_readable_resources() const {
        for (const auto& [key, data] : resources_)
            if (!data.empty() && memory_.accessible(data.data(), ACCESS_READ) < data.size())
                fail("resource " + std::to_string(key.second) + " of type " + std::to_string(key.first) +
                     " lies in " + where(data.data()) + ", where the module gives no read access");
    }

    std::string path_;
    std::vector<std::byte> file_;  // while loading
    FileHeader header_{};
    OptionalHeader optional_{};
    DataDirectory directories_[DIRECTORY_SLOTS]{};
    std::vector<SectionHeader> sections_;
    Mapping mapping_;
    std::map<std::string, std::uint32_t, std::less<>> exports_;
    std::map<std::uint16_t, std::uint32_t> ordinals_;
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::span<const std::byte>> resources_;  // (type, id)
    MemoryMap memory_;
    bool attached_ = false;
};

}  // namespace

std::unique_ptr<PeImage> open_pe_image(const std::string& path, const PeLoadOptions& options) {
    return std::make_unique<GauImage>(path, options);
}

std::unique_ptr<ModuleImage> open_gau(const std::string& path) {
    return open_pe_image(path);
}

}  // namespace standin
