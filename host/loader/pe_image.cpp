// The host stand-in's own loader for .gau files. It reads the PE32 file's layout with the host's reader of
// PE files (pe_file.h), which checks every offset and RVA, maps the image into memory of its own, applies
// the base relocations, binds the imports to the stand-in's functions and keeps the exports and the
// resource directory for later look-ups.
#include "host/loader/pe_image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "framework/boundary.h"
#include "host/calls/win32_imports.h"
#include "host/image/memory_map.h"
#include "host/image/pe_file.h"
#include "host/isolation/module_call.h"

namespace standin {
namespace {

using namespace pe;

// parse_version_resource refuses a version resource whose fixed part begins with any other word.
constexpr std::uint32_t FIXED_FILE_INFO_SIGNATURE = 0xFEEF04BD;

#pragma pack(push, 1)
// The fixed part of a version resource, as in the file.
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
// parse_version_resource copies exactly this many bytes out of the resource, so the packed layout
// must stay 13 words of 4 bytes.
static_assert(sizeof(FixedFileInfo) == 52);

// Rounds up to the next multiple of 4 by adding 3 and clearing the two low bits: 6 becomes 8, 8
// stays 8, 9 becomes 12.
std::size_t align4(std::size_t offset) {
    return (offset + 3) & ~std::size_t{3};
}

// A high surrogate followed by a low one becomes one code point, and a lone half becomes U+FFFD.
// For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is written as the
// four bytes F0 9F 98 80.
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
        // The branches pick the shortest UTF-8 form: one byte below 0x80, two below 0x800, three
        // below 0x10000, four above.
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
    // Bytes of the value, clipped to the block; for text this may include the terminating zero,
    // which text_value stops at.
    std::span<const std::byte> value;
    bool text = false;  // the value is UTF-16 text rather than bytes
    // The bytes after the value, padded to 4, up to the block's end; for_each_child walks them.
    std::span<const std::byte> children;
};

// Throws rather than read past data when the two bytes at `at` are not inside it; the word is
// copied out because `at` need not be aligned.
std::uint16_t read_u16(std::span<const std::byte> data, std::size_t at) {
    if (!fits64(at, 2, data.size())) throw std::runtime_error("version resource is cut short");
    std::uint16_t value;
    std::memcpy(&value, data.data() + at, 2);
    return value;
}

// Reads the block at offset and moves offset to the next sibling. Offsets count from the start of data,
// which itself starts on a 4-byte boundary of the resource.
VersionBlock read_version_block(std::span<const std::byte> data, std::size_t& offset) {
    // A block is laid out as its length, value length and type (three 16-bit words), then a
    // zero-ended UTF-16 key from byte 6, then the value and the children, each padded to 4.
    const std::size_t start = offset;
    const std::uint16_t length = read_u16(data, start);
    const std::uint16_t value_length = read_u16(data, start + 2);
    const std::uint16_t type = read_u16(data, start + 4);
    // A length below 6 cannot hold the three header words, and a block may not run past the bytes
    // that hold it.
    if (length < 6 || !fits64(start, length, data.size()))
        throw std::runtime_error("version resource block at byte " + std::to_string(start) + " claims " +
                                 std::to_string(length) + " bytes");
    const std::size_t end = start + length;
    VersionBlock block;
    std::size_t at = start + 6;
    // The key is scanned only up to the block's end, so a key without its zero throws instead of
    // reading a sibling.
    for (;; at += 2) {
        if (at + 2 > end) throw std::runtime_error("version resource key has no end");
        const std::uint16_t c = read_u16(data, at);
        if (c == 0) break;
        block.key += static_cast<char16_t>(c);
    }
    // This skips the key's zero and pads. For the root key VS_VERSION_INFO (15 characters), the
    // zero sits at 6 + 30 = 36, and 38 rounds to 40, where the fixed part starts.
    at = std::min(align4(at + 2), end);
    // Text values count UTF-16 characters; some writers count bytes, so the block's end bounds them too.
    block.text = type == 1;
    // Type 1 marks text, whose value length counts 2-byte characters. Binary values must fit the
    // block, while text is only clipped at the block's end.
    const std::size_t value_bytes = block.text ? std::size_t{value_length} * 2 : value_length;
    if (!block.text && !fits64(at, value_bytes, end))
        throw std::runtime_error("version resource value of block at byte " + std::to_string(start) +
                                 " runs past the block");
    const std::size_t value_end = std::min(at + value_bytes, end);
    block.value = data.subspan(at, value_end - at);
    // The value may end off a 4-byte boundary, so the children start at the padded end, never
    // beyond the block.
    const std::size_t children_at = std::min(align4(value_end), end);
    block.children = data.subspan(children_at, end - children_at);
    // The next sibling starts at the padded end, which may lie past data. The callers' loops stop
    // there.
    offset = align4(end);
    return block;
}

// Calls visit for every child block; stops at padding (a zero length) at the end.
template <class Visit>
void for_each_child(std::span<const std::byte> children, Visit visit) {
    // A child needs at least its 6 header bytes and a non-zero length; read_version_block moves
    // `at` to the next sibling.
    for (std::size_t at = 0; at + 6 <= children.size() && read_u16(children, at) != 0;)
        visit(read_version_block(children, at));
}

// Reads 16-bit characters up to the first zero or the value's end; an odd last byte is ignored.
std::string text_value(const VersionBlock& block) {
    std::u16string text;
    for (std::size_t at = 0; at + 2 <= block.value.size(); at += 2) {
        const std::uint16_t c = read_u16(block.value, at);
        if (c == 0) break;
        text += static_cast<char16_t>(c);
    }
    return utf8_from_utf16(text);
}

// After the root and its fixed part, only StringFileInfo (tables of key and text pairs) and
// VarFileInfo's Translation are read; other children are skipped.
VersionInfo parse_version_resource(std::span<const std::byte> data) {
    std::size_t offset = 0;
    const VersionBlock root = read_version_block(data, offset);
    if (root.key != u"VS_VERSION_INFO")
        throw std::runtime_error("version resource does not start with VS_VERSION_INFO");
    if (root.value.size() < sizeof(FixedFileInfo))
        throw std::runtime_error("version resource has no fixed part");
    FixedFileInfo fixed;
    // The value may be unaligned, so the fixed part is copied out rather than read in place.
    std::memcpy(&fixed, root.value.data(), sizeof fixed);
    if (fixed.signature != FIXED_FILE_INFO_SIGNATURE)
        throw std::runtime_error("version resource's fixed part has the signature " + hex(fixed.signature));
    // Splits a pair of 32-bit words into four 16-bit parts, high half first: 0x00010002 and
    // 0x00030004 give {1, 2, 3, 4}.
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
                // Translation holds 4-byte entries, each read as two 16-bit words; a shorter tail
                // is dropped.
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
    // The source is left empty, so only one of the two ever unmaps the memory.
    Mapping(Mapping&& other) noexcept
        : address_(std::exchange(other.address_, nullptr)), length_(std::exchange(other.length_, 0)) {}
    // Swapping hands this object's old memory to `other`, which unmaps it when it goes.
    Mapping& operator=(Mapping&& other) noexcept {
        std::swap(address_, other.address_);
        std::swap(length_, other.length_);
        return *this;
    }
    ~Mapping() {
        // An empty or moved-from Mapping holds nothing to unmap.
        if (address_ != nullptr) munmap(address_, length_);
    }
    std::byte* data() const { return static_cast<std::byte*>(address_); }
    std::size_t length() const { return length_; }

  private:
    void* address_ = nullptr;
    std::size_t length_ = 0;
};

// Without MAP_FIXED the hint may be ignored. Anonymous pages start zeroed, which map_image relies
// on for section bytes beyond the file's data.
Mapping map_anywhere(std::size_t length, void* hint) {
    void* address = mmap(hint, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED) throw std::runtime_error("cannot map " + std::to_string(length) + " bytes");
    return Mapping(address, length);
}

// The mapped image by RVA, for the reader of its tables.
class MappedImage final : public ImageBytes {
  public:
    MappedImage() = default;
    MappedImage(std::byte* data, std::uint32_t size) : data_(data), size_(size) {}
    // Gives the bytes from rva to the end of the image, or none past it, so the table reader's
    // length checks are bounded by the image.
    std::span<const std::byte> from(std::uint64_t rva) const override {
        return rva < size_ ? std::span<const std::byte>(data_ + rva, size_ - rva)
                           : std::span<const std::byte>();
    }
    std::string extent() const override { return "the image of " + hex(size_) + " bytes"; }

  private:
    std::byte* data_ = nullptr;
    std::uint32_t size_ = 0;
};

using EntryPoint = std::int32_t(GAUGE_CALL*)(void* module, std::uint32_t reason, void* reserved);

// What a gauge module may import: what the stand-in offers in win32_imports.h.
class GaugeImports final : public ImportBinder {
  public:
    // Both look-ups go to host_import, the same table a gauge module's imports are checked
    // against.
    void* by_name(std::string_view dll, std::string_view name) const override {
        return host_import(dll, name);
    }
    void* by_ordinal(std::string_view dll, std::uint16_t ordinal) const override {
        return host_import(dll, ordinal);
    }
    std::string offered() const override { return std::string(HOST_IMPORTS_OFFERED); }
};
// The binder bind_imports uses when the load options name none.
const GaugeImports gauge_module_imports;

class GauImage final : public PeImage {
  public:
    // The order matters. Mapping comes before relocation, and relocation, import binding and
    // resource reading all write to or point into the mapping. protect_sections runs only after
    // every write, since afterwards read-only sections would fault. A PeError thrown inside the
    // try is rethrown with the path.
    GauImage(std::string path, const PeLoadOptions& options) : path_(std::move(path)) {
        // A FIFO, a device or a file far larger than any module is refused before anything is read.
        if (std::string reason = unreadable_file_reason(path_, MAX_IMAGE_SIZE); !reason.empty()) fail(reason);
        std::vector<std::byte> file = read_file(path_, MAX_IMAGE_SIZE);  // its errors name the file
        try {
            // The reader parses the file's headers, sections and directory entries, which the
            // later steps use.
            pe_.emplace(file);
            map_image(file, options);
            relocate();
            read_exports();
            // Only gauge modules must export these records; a library loaded with options.library
            // skips the check.
            if (!options.library)
                for (const char* record : {"Linkage", "ImportTable"})
                    if (!exports_.contains(record))
                        fail(std::string("exports no \"") + record +
                             "\"; a gauge module exports Linkage and ImportTable");
            // Options can supply their own binder, as a sound library's is bound to the Windows
            // services alone.
            bind_imports(options.imports != nullptr ? *options.imports : gauge_module_imports);
            read_resources();
        } catch (const PeError& error) {
            fail(error.what());
        }
        // The memory map is built after the protections, from the same section rules, so both
        // agree on each page's access.
        protect_sections();
        map_memory();
        require_readable_resources();
    }

    // DLL_PROCESS_DETACH is sent only after a successful attach. A destructor must not throw, so
    // errors are dropped.
    ~GauImage() override {
        if (attached_) try {
                call_entry_point(DLL_PROCESS_DETACH);
            } catch (const std::exception&) {
                // At unload nothing is left to report to.
            }
    }

    const std::string& path() const override { return path_; }

    // exports_ compares with std::less<>, so a string_view finds its entry without building a
    // std::string; the stored RVA is added to the base.
    void* find_export(std::string_view name) const override {
        auto found = exports_.find(name);
        return found == exports_.end() ? nullptr : mapping_.data() + found->second;
    }

    void* find_export(std::uint16_t ordinal) const override {
        auto found = ordinals_.find(ordinal);
        return found == ordinals_.end() ? nullptr : mapping_.data() + found->second;
    }

    // Resource keys are 16-bit, so an id outside 0 to 0xFFFF cannot name one. A DIB that does not
    // parse is reported with the path and the id.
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

    // resources_ is ordered by (type, id), so the ids come out ascending.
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

    // lower_bound on (RESOURCE_VERSION, 0) finds the version resource with the smallest id; only
    // that one is parsed.
    std::optional<VersionInfo> version_info() const override {
        auto found = resources_.lower_bound({RESOURCE_VERSION, 0});
        if (found == resources_.end() || found->first.first != RESOURCE_VERSION) return std::nullopt;
        try {
            return parse_version_resource(found->second);
        } catch (const std::runtime_error& error) {
            fail(error.what());
        }
    }

    // An entry-point RVA of 0 means the module has none.
    std::int32_t call_entry_point(std::uint32_t reason) override {
        if (optional().entry_point == 0) fail("has no entry point");
        auto entry = reinterpret_cast<EntryPoint>(mapping_.data() + optional().entry_point);
        // The address is checked against the module's own memory map before any call, so an entry
        // point in data is reported instead of jumped to.
        if (accessible(reinterpret_cast<const void*>(entry), ACCESS_EXECUTE) == 0)
            fail("the entry point (RVA " + hex(optional().entry_point) + ") lies in " +
                 where(reinterpret_cast<const void*>(entry)) + ", which holds no code");
        std::int32_t result = 0;
        call_module(
            *this,
            [&] {
                // The entry point gets the image base as its module handle, the reason, and 0 as
                // its reserved pointer.
                result = static_cast<std::int32_t>(call_module_code(
                    reinterpret_cast<const void*>(entry), {argument_word(mapping_.data()), reason, 0}));
            },
            [&] { return entry_point_call(reason); });
        // attached_ records whether a detach is owed; an attach returning 0 leaves it false, so
        // the destructor sends nothing.
        if (reason == DLL_PROCESS_ATTACH) attached_ = result != 0;
        if (reason == DLL_PROCESS_DETACH) attached_ = false;
        return result;
    }

    // The image base serves as the module handle for resource look-ups.
    void* resource_handle() const override { return mapping_.data(); }

    std::size_t accessible(const void* address, unsigned access) const override {
        return memory_.accessible(address, access);
    }

    // Names the region and the offset into it, as in "section .text+0x10", or gives an empty
    // string outside every region.
    std::string where(const void* address) const override {
        const MemoryMap::Region* region = memory_.region_at(address);
        if (region == nullptr) return {};
        const std::uint64_t offset = reinterpret_cast<std::uintptr_t>(address) - region->start;
        return region->name + "+" + hex(offset);
    }

    std::uintptr_t base() const override { return reinterpret_cast<std::uintptr_t>(mapping_.data()); }
    std::uint32_t preferred_base() const override { return optional().image_base; }
    std::uint32_t size() const override { return optional().image_size; }

  private:
    // Every error carries the module's path first.
    [[noreturn]] void fail(const std::string& text) const { throw std::runtime_error(path_ + ": " + text); }

    const OptionalHeader& optional() const { return pe_->optional_header(); }

    // require checks that the 4 bytes at rva lie inside the image before the mapping is written.
    void write_image_word(std::uint64_t rva, std::uint32_t value, const std::string& what) {
        image_.require(rva, 4, what);
        std::memcpy(mapping_.data() + rva, &value, 4);
    }

    void map_image(const std::vector<std::byte>& file, const PeLoadOptions& options) {
        const std::size_t page = sysconf(_SC_PAGESIZE);
        // The image size is rounded up to whole pages: 0x5200 bytes with 0x1000-byte pages gives
        // 0x6000.
        const std::size_t length = (std::size_t{optional().image_size} + page - 1) / page * page;
        auto* preferred = reinterpret_cast<void*>(std::uintptr_t{optional().image_base});
        // To avoid the preferred base, a first mapping is made anywhere. If it landed on the
        // preferred range, it holds that range while a second mapping is made, which must then
        // land elsewhere; the first is unmapped when it leaves scope.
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
        image_ = MappedImage(mapping_.data(), optional().image_size);
        // The headers are copied first, then each section's file data, at most its mapped size.
        // The rest stays zero.
        std::memcpy(mapping_.data(), file.data(), optional().headers_size);
        for (const SectionHeader& section : pe_->sections())
            std::memcpy(mapping_.data() + section.virtual_address, file.data() + section.raw_pointer,
                        std::min(section.raw_size, mapped_size(section)));
    }

    // Every relocation entry is checked, whether or not the image moved; the words are changed only when it
    // did.
    void relocate() {
        // The shift is taken modulo 2^32, so moving from 0x10000000 to 0x20000000 adds 0x10000000
        // to each word. A lower base wraps and still lands right when added.
        const std::uint32_t shift = static_cast<std::uint32_t>(base()) - optional().image_base;
        // An image that has moved needs relocations; an empty directory or the stripped flag means
        // it cannot be fixed up.
        if (shift != 0 && (pe_->directory(RELOCATION_DIRECTORY).size == 0 ||
                           (pe_->file_header().characteristics & FILE_RELOCS_STRIPPED) != 0))
            fail("has no base relocations and cannot move from its preferred base " +
                 hex(optional().image_base));
        // The table is read, and so checked, even when the shift is 0, so a malformed table fails
        // at every base.
        const Relocations relocations = read_relocations(*pe_, image_);
        if (shift == 0) return;
        for (const std::uint64_t word : relocations.words)
            write_image_word(word,
                             image_.record<std::uint32_t>(word, "the word of a base relocation") + shift,
                             "the word of a base relocation");
    }

    // emplace keeps the first entry when a name or an ordinal appears twice.
    void read_exports() {
        const Exports exports = standin::read_exports(*pe_, image_);
        for (const Exports::Named& named : exports.named) exports_.emplace(named.name, named.rva);
        for (const Exports::ByOrdinal& each : exports.by_ordinal) ordinals_.emplace(each.ordinal, each.rva);
    }

    void bind_imports(const ImportBinder& binder) {
        // Every refused import is gathered, so one error lists them all instead of stopping at the
        // first.
        std::vector<std::string> refused;
        for (const ImportedDll& dll : read_imports(*pe_, image_)) {
            for (const ImportedDll::Function& import : dll.functions) {
                void* function = import.by_ordinal ? binder.by_ordinal(dll.name, import.ordinal)
                                                   : binder.by_name(dll.name, import.name);
                if (function == nullptr) {
                    refused.push_back(
                        (import.by_ordinal ? "ordinal " + std::to_string(import.ordinal) : import.name) +
                        " from " + dll.name);
                    continue;
                }
                // Each import address table entry is a 32-bit word in a PE32 image, and it gets
                // the bound function's address.
                write_image_word(import.address_entry,
                                 static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(function)),
                                 "the import address table of " + dll.name);
            }
        }
        if (!refused.empty()) {
            std::string list;
            for (const std::string& each : refused) list += (list.empty() ? "" : ", ") + each;
            fail("imports " + list + ", which the host stand-in does not offer (it offers " +
                 binder.offered() + ")");
        }
    }

    // The spans point into the mapping and stay valid as long as the image. When two resources
    // share a type and id, the first is kept.
    void read_resources() {
        for (const Resources::Resource& resource : standin::read_resources(*pe_, image_).resources)
            resources_.emplace(std::pair{resource.type, resource.id},
                               std::span<const std::byte>(mapping_.data() + resource.rva, resource.size));
    }

    // Gives each section the access its characteristics ask for, as Windows does, so that a module writing
    // to its constant data faults here as it would there. Sections smaller than a page share pages, and
    // then the whole image stays readable, writable and executable.
    void protect_sections() {
        const std::size_t page = sysconf(_SC_PAGESIZE);
        // With an alignment below a page, sections share pages and cannot have separate
        // protections.
        if (optional().section_alignment < page) {
            mprotect(mapping_.data(), mapping_.length(), PROT_READ | PROT_WRITE | PROT_EXEC);
            return;
        }
        // The headers and any gaps stay read-only; each section then gets its own access.
        mprotect(mapping_.data(), mapping_.length(), PROT_READ);
        for (const SectionHeader& section : pe_->sections()) {
            const std::uint32_t mapped = mapped_size(section);
            // A section's access covers whole pages, so its mapped size is rounded up. A size of 0
            // is skipped, and a failed mprotect ends the load.
            const std::size_t length = (std::size_t{mapped} + page - 1) / page * page;
            if (length != 0 &&
                mprotect(mapping_.data() + section.virtual_address, length, access_of(section)) != 0)
                fail("cannot set the access of a section");
        }
    }

    // A section with none of the three bits set gets PROT_NONE.
    static int access_of(const SectionHeader& section) {
        int access = PROT_NONE;
        if ((section.characteristics & SECTION_READ) != 0) access |= PROT_READ;
        if ((section.characteristics & SECTION_WRITE) != 0) access |= PROT_WRITE;
        if ((section.characteristics & SECTION_EXECUTE) != 0) access |= PROT_EXEC;
        return access;
    }

    // Converts a protection back into MemoryMap's access bits, so the map matches what mprotect
    // set.
    static unsigned access_bits(int protection) {
        return ((protection & PROT_READ) != 0 ? ACCESS_READ : 0) |
               ((protection & PROT_WRITE) != 0 ? ACCESS_WRITE : 0) |
               ((protection & PROT_EXEC) != 0 ? ACCESS_EXECUTE : 0);
    }

    // The map the host checks module pointers against: the protection protect_sections gave each page,
    // named after the section that holds it.
    void map_memory() {
        const std::size_t page = sysconf(_SC_PAGESIZE);
        const bool shared_pages = optional().section_alignment < page;
        const std::uintptr_t base = this->base();
        const unsigned all = ACCESS_READ | ACCESS_WRITE | ACCESS_EXECUTE;
        // The whole image, then the headers, then each section are set in that order, mirroring
        // protect_sections.
        memory_.set(base, optional().image_size, shared_pages ? all : ACCESS_READ, "the image");
        memory_.set(base, std::min(optional().headers_size, optional().image_size),
                    shared_pages ? all : ACCESS_READ, "the headers");
        for (const SectionHeader& section : pe_->sections()) {
            const std::uint32_t mapped = mapped_size(section);
            // Sections are rounded to pages as protect_sections rounded them, then clipped to the
            // image. A 0x1200-byte section at 0x1000 in a 0x3000-byte image covers 0x2000 bytes.
            std::uint64_t length = shared_pages ? mapped : (std::uint64_t{mapped} + page - 1) / page * page;
            length = std::min<std::uint64_t>(length, optional().image_size - section.virtual_address);
            memory_.set(base + section.virtual_address, static_cast<std::size_t>(length),
                        shared_pages ? all : access_bits(access_of(section)),
                        "section " + section_name(section));
        }
    }

    // The resources are read when the host asks for a bitmap or the version, so they must be readable.
    void require_readable_resources() const {
        // An empty resource needs no access. Any other must be readable over its whole size, since
        // bitmaps and the version are read long after loading.
        for (const auto& [key, data] : resources_)
            if (!data.empty() && memory_.accessible(data.data(), ACCESS_READ) < data.size())
                fail("resource " + std::to_string(key.second) + " of type " + std::to_string(key.first) +
                     " lies in " + where(data.data()) + ", where the module gives no read access");
    }

    std::string path_;
    std::optional<PeFile> pe_;
    // Owns the image's memory; image_, the spans in resources_ and the export addresses all point
    // into it.
    Mapping mapping_;
    // A view of the mapping by RVA, for the readers of the relocation, export, import and resource
    // tables.
    MappedImage image_;
    std::map<std::string, std::uint32_t, std::less<>> exports_;
    std::map<std::uint16_t, std::uint32_t> ordinals_;
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::span<const std::byte>> resources_;  // (type, id)
    MemoryMap memory_;
    // Set by a successful DLL_PROCESS_ATTACH and cleared by detach.
    bool attached_ = false;
};

}  // namespace

std::unique_ptr<PeImage> open_pe_image(const std::string& path, const PeLoadOptions& options) {
    return std::make_unique<GauImage>(path, options);
}

// Loads a gauge module with the default load options.
std::unique_ptr<ModuleImage> open_gau(const std::string& path) {
    return open_pe_image(path);
}

}  // namespace standin
