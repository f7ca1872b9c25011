// A plain reader of PE32 files, independent of the host stand-in's, for the checks on what we ship and for
// making damaged copies of a module in tests: the file header and optional header, the sections, the
// exports and the imports, and where each lies in the file. Throws std::runtime_error when the file is not
// one it can read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace support {

// Words of a file's bytes, little-endian, for reading and patching copies.
inline std::uint32_t le32(const std::vector<std::byte>& bytes, std::size_t at) {
    // Copies the word with memcpy, so at needs no alignment; at + 4 must lie within bytes, as
    // nothing here checks it.
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}
// Writes in host byte order over the two bytes at at; like le32, the caller keeps the range inside
// the vector.
inline void put16(std::vector<std::byte>& bytes, std::size_t at, std::uint16_t value) {
    std::memcpy(bytes.data() + at, &value, 2);
}
inline void put32(std::vector<std::byte>& bytes, std::size_t at, std::uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

// One entry of the section table as read by PeReader::read; virtual_address and raw_pointer place
// the same raw_size bytes in memory and in the file.
struct PeSection {
    std::string name;
    std::uint32_t virtual_address;
    std::uint32_t virtual_size;
    std::uint32_t raw_pointer;
    std::uint32_t raw_size;
    std::uint32_t characteristics;
    std::size_t header;  // file offset of the section's entry in the section table
};

// Everything PeReader::read takes from one file, plus the offsets needed to patch a copy:
// file_offset and rva_of translate between file and memory through the sections, and
// export_address_entry gives the word to overwrite for an export.
struct PeFile {
    std::uint16_t machine = 0;
    std::uint16_t characteristics = 0;  // of the file header
    std::uint16_t magic = 0;            // of the optional header
    std::uint32_t entry_point = 0;
    std::uint32_t image_base = 0;
    std::uint32_t headers_size = 0;
    std::uint16_t os_version[2] = {};
    std::uint16_t subsystem_version[2] = {};
    std::uint16_t subsystem = 0;
    std::uint16_t dll_characteristics = 0;
    // Indexed by data directory slot, 0 for exports and 1 for imports as read_exports and
    // read_imports use them; slots past the file's stated count stay zero.
    std::uint32_t directory_rva[16] = {};
    std::uint32_t directory_size[16] = {};
    std::vector<PeSection> sections;
    std::set<std::string> export_names;
    std::set<std::uint32_t> export_ordinals;  // ordinals with a function, named or not
    std::set<std::string> imports;            // "DLL:function" or "DLL:ordinal", DLL names as written
    std::size_t file_size = 0;

    // Where the headers lie in the file.
    std::size_t pe = 0;               // "PE\0\0"
    std::size_t optional_header = 0;  // after the 20-byte file header
    std::size_t directories = 0;      // the data directory, 8 bytes a slot
    std::size_t section_table = 0;
    // File offset of each named export's word in the export address table.
    std::map<std::string, std::size_t> export_entries;

    // Returns the first section with exactly that name; names keep no trailing zeros, since read
    // trims them with strnlen.
    const PeSection& section(const std::string& name) const {
        for (const PeSection& each : sections)
            if (each.name == name) return each;
        throw std::runtime_error("no section " + name);
    }
    // Only raw_size counts, not virtual_size, so an RVA in a section's zero-filled tail throws.
    // Example: a section at RVA 0x1000 with raw_pointer 0x400 and raw_size 0x200 maps RVA 0x1010
    // to offset 0x410 and maps 0x1200 to nothing. Comparing the difference avoids forming
    // virtual_address + raw_size.
    std::size_t file_offset(std::uint32_t rva) const {
        for (const PeSection& each : sections)
            if (rva >= each.virtual_address && rva - each.virtual_address < each.raw_size)
                return each.raw_pointer + (rva - each.virtual_address);
        throw std::runtime_error("RVA " + std::to_string(rva) + " in no section's bytes");
    }
    // The inverse of file_offset over the same raw ranges; an offset in the headers before any
    // section throws.
    std::uint32_t rva_of(std::size_t offset) const {
        for (const PeSection& each : sections)
            if (offset >= each.raw_pointer && offset - each.raw_pointer < each.raw_size)
                return static_cast<std::uint32_t>(each.virtual_address + (offset - each.raw_pointer));
        throw std::runtime_error("file offset " + std::to_string(offset) + " in no section");
    }
    // Looks up the offset read_exports recorded; names match exactly, decoration included.
    std::size_t export_address_entry(const std::string& name) const {
        const auto found = export_entries.find(name);
        if (found == export_entries.end()) throw std::runtime_error("no export " + name);
        return found->second;
    }
};

class PeReader {
  public:
    // path_ only labels error messages; bytes are taken as the whole file.
    PeReader(std::string path, std::vector<std::byte> bytes)
        : path_(std::move(path)), bytes_(std::move(bytes)) {}
    // Reads the whole file into memory; an empty file leaves bytes empty, which read then refuses
    // as cut short.
    explicit PeReader(const std::string& path) : path_(path) {
        std::ifstream file(path, std::ios::binary);
        if (!file) fail("cannot be read");
        const std::vector<char> chars(std::istreambuf_iterator<char>(file), {});
        bytes_.resize(chars.size());
        std::memcpy(bytes_.data(), chars.data(), chars.size());
    }

    // Walks the headers in file order: the word at 0x3C gives the PE signature, the 20-byte file
    // header follows it, then the optional header, whose stated size places the section table.
    // Every read goes through u16 or u32 and so through need, so a short file fails as cut short
    // instead of reading past the end. Exports and imports come last because both map RVAs through
    // the sections.
    PeFile read() {
        PeFile pe;
        pe.file_size = bytes_.size();
        if (u16(0) != 0x5A4D) fail("does not start with MZ");
        const std::uint32_t at = pe.pe = u32(0x3C);
        if (u32(at) != 0x4550) fail("has no PE signature");
        pe.machine = u16(at + 4);
        const std::uint16_t sections = u16(at + 6);
        // The optional header's size as the file states it; the section table begins right after
        // it, wherever that is.
        const std::uint16_t optional_size = u16(at + 20);
        pe.characteristics = u16(at + 22);
        const std::uint32_t optional = at + 24;
        pe.optional_header = optional;
        pe.magic = u16(optional);
        if (pe.magic != 0x10B) fail("is not PE32");
        pe.entry_point = u32(optional + 16);
        pe.image_base = u32(optional + 28);
        pe.os_version[0] = u16(optional + 40);
        pe.os_version[1] = u16(optional + 42);
        pe.subsystem_version[0] = u16(optional + 48);
        pe.subsystem_version[1] = u16(optional + 50);
        pe.headers_size = u32(optional + 60);
        pe.subsystem = u16(optional + 68);
        pe.dll_characteristics = u16(optional + 70);
        pe.directories = optional + 96;
        // The file's count of directory slots, capped at the 16 PeFile holds; a slot past the
        // count stays zero, so a missing export or import directory reads as size zero and is
        // skipped.
        const std::uint32_t directories = std::min<std::uint32_t>(u32(optional + 92), 16);
        for (std::uint32_t i = 0; i < directories; ++i) {
            pe.directory_rva[i] = u32(optional + 96 + 8 * i);
            pe.directory_size[i] = u32(optional + 100 + 8 * i);
        }
        pe.section_table = optional + optional_size;
        // Section table entries are 40 bytes each; need checks the whole entry before its name is
        // taken.
        for (std::uint32_t i = 0, table = optional + optional_size; i < sections; ++i, table += 40) {
            need(table, 40);
            // A name 8 bytes long has no terminator, so strnlen bounds it to 8.
            const char* name = reinterpret_cast<const char*>(&bytes_[table]);
            pe.sections.push_back({
                .name = std::string(name, strnlen(name, 8)),
                .virtual_address = u32(table + 12),
                .virtual_size = u32(table + 8),
                .raw_pointer = u32(table + 20),
                .raw_size = u32(table + 16),
                .characteristics = u32(table + 36),
                .header = table,
            });
        }
        read_exports(pe);
        read_imports(pe);
        return pe;
    }

  private:
    // Every message starts with the path given to the constructor, so a failure names its file.
    [[noreturn]] void fail(const std::string& what) const { throw std::runtime_error(path_ + ": " + what); }
    // Two comparisons so that offset + length is never formed and cannot overflow; length zero at
    // an offset equal to the size passes.
    void need(std::uint64_t offset, std::uint64_t length) const {
        if (offset > bytes_.size() || length > bytes_.size() - offset) fail("is cut short");
    }
    // Assembles the bytes explicitly, so the result is little-endian whatever the host's byte
    // order.
    std::uint16_t u16(std::uint64_t offset) const {
        need(offset, 2);
        return static_cast<std::uint16_t>(std::to_integer<unsigned>(bytes_[offset]) |
                                          std::to_integer<unsigned>(bytes_[offset + 1]) << 8);
    }
    // Two checked halves, the low one first.
    std::uint32_t u32(std::uint64_t offset) const {
        return u16(offset) | std::uint32_t{u16(offset + 2)} << 16;
    }
    // The file offset of an RVA, through the section that holds it.
    std::uint64_t offset_of(const PeFile& pe, std::uint32_t rva) const {
        // Rewraps PeFile's error so it names the file; fail never returns, so nothing falls off
        // the end.
        try {
            return pe.file_offset(rva);
        } catch (const std::runtime_error& error) {
            fail(error.what());
        }
    }
    // Reads a zero-terminated string one checked byte at a time, so a string running to the end of
    // the file fails as cut short.
    std::string text(const PeFile& pe, std::uint32_t rva) const {
        std::string out;
        for (std::uint64_t at = offset_of(pe, rva);; ++at) {
            need(at, 1);
            if (bytes_[at] == std::byte{0}) return out;
            out += static_cast<char>(bytes_[at]);
        }
    }

    // The export directory holds the base ordinal at +16, the function and name counts at +20 and
    // +24, and RVAs of the address, name and name-ordinal tables at +28, +32 and +36. A zero
    // address slot is an unused ordinal: base 1 with slots {x, 0, y} gives ordinals 1 and 3.
    void read_exports(PeFile& pe) const {
        if (pe.directory_size[0] == 0) return;
        const std::uint64_t at = offset_of(pe, pe.directory_rva[0]);
        const std::uint32_t base = u32(at + 16), functions = u32(at + 20), names = u32(at + 24);
        const std::uint64_t address_table = offset_of(pe, u32(at + 28));
        for (std::uint32_t i = 0; i < functions; ++i)
            if (u32(address_table + 4 * i) != 0) pe.export_ordinals.insert(base + i);
        // With no names, the name and ordinal tables are not looked up, so their RVAs need not
        // map.
        if (names == 0) return;
        const std::uint64_t name_table = offset_of(pe, u32(at + 32));
        const std::uint64_t ordinal_table = offset_of(pe, u32(at + 36));
        for (std::uint32_t i = 0; i < names; ++i) {
            const std::string name = text(pe, u32(name_table + 4 * i));
            pe.export_names.insert(name);
            // The name-ordinal table holds indexes into the address table, so base is not
            // subtracted; a name seen twice keeps its last entry.
            pe.export_entries[name] = address_table + 4 * std::size_t{u16(ordinal_table + 2 * i)};
        }
    }

    // Each import descriptor is 20 bytes: lookup table RVA at +0, DLL name RVA at +12, address
    // table RVA at +16; one with both name and thunks zero ends the list. The lookup table is
    // preferred, with the address table used when it is zero.
    void read_imports(PeFile& pe) const {
        if (pe.directory_size[1] == 0) return;
        for (std::uint64_t at = offset_of(pe, pe.directory_rva[1]);; at += 20) {
            const std::uint32_t lookup = u32(at), name = u32(at + 12), thunks = u32(at + 16);
            if (name == 0 && thunks == 0) break;
            const std::string dll = text(pe, name);
            const std::uint64_t entries = offset_of(pe, lookup != 0 ? lookup : thunks);
            for (std::uint64_t entry = entries;; entry += 4) {
                const std::uint32_t value = u32(entry);
                if (value == 0) break;
                // High bit set means an import by ordinal in the low 16 bits; otherwise the value
                // is the RVA of a hint/name entry whose 2-byte hint precedes the name, hence value
                // + 2.
                if ((value & 0x80000000) != 0)
                    pe.imports.insert(dll + ":" + std::to_string(value & 0xFFFF));
                else
                    pe.imports.insert(dll + ":" + text(pe, value + 2));
            }
        }
    }

    std::string path_;
    std::vector<std::byte> bytes_;
};

// Throws std::runtime_error naming the path when the file can't be opened or read as PE32.
inline PeFile read_pe_file(const std::string& path) {
    return PeReader(path).read();
}
// The same for a file's bytes, such as a copy about to be damaged.
inline PeFile read_pe_file(const std::vector<std::byte>& bytes) {
    // PeReader takes its bytes by value, so the caller's vector is copied and left as it was.
    return PeReader("the file", bytes).read();
}

}  // namespace support
