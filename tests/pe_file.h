// A plain reader of the headers of a PE32 file, independent of the host stand-in's loader, for the checks
// on what we ship: the file header and optional header, the sections, the exports and the imports. Throws
// std::runtime_error when the file is not one it can read.
#pragma once

#include <algorithm>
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

struct PeSection {
    std::string name;
    std::uint32_t virtual_address;
    std::uint32_t virtual_size;
    std::uint32_t raw_pointer;
    std::uint32_t raw_size;
    std::uint32_t characteristics;
};

struct PeFile {
    std::uint16_t machine = 0;
    std::uint16_t characteristics = 0;  // of the file header
    std::uint16_t magic = 0;            // of the optional header
    std::uint32_t entry_point = 0;
    std::uint16_t os_version[2] = {};
    std::uint16_t subsystem_version[2] = {};
    std::uint16_t subsystem = 0;
    std::uint16_t dll_characteristics = 0;
    std::uint32_t directory_rva[16] = {};
    std::uint32_t directory_size[16] = {};
    std::vector<PeSection> sections;
    std::set<std::string> export_names;
    std::set<std::uint32_t> export_ordinals;  // ordinals with a function, named or not
    std::set<std::string> imports;            // "DLL:function" or "DLL:ordinal", DLL names as written
    std::size_t file_size = 0;
};

class PeReader {
  public:
    explicit PeReader(const std::string& path) : path_(path) {
        std::ifstream file(path, std::ios::binary);
        if (!file) fail("cannot be read");
        bytes_.assign(std::istreambuf_iterator<char>(file), {});
    }

    PeFile read() {
        PeFile pe;
        pe.file_size = bytes_.size();
        if (u16(0) != 0x5A4D) fail("does not start with MZ");
        const std::uint32_t at = u32(0x3C);
        if (u32(at) != 0x4550) fail("has no PE signature");
        pe.machine = u16(at + 4);
        const std::uint16_t sections = u16(at + 6);
        const std::uint16_t optional_size = u16(at + 20);
        pe.characteristics = u16(at + 22);
        const std::uint32_t optional = at + 24;
        pe.magic = u16(optional);
        if (pe.magic != 0x10B) fail("is not PE32");
        pe.entry_point = u32(optional + 16);
        pe.os_version[0] = u16(optional + 40);
        pe.os_version[1] = u16(optional + 42);
        pe.subsystem_version[0] = u16(optional + 48);
        pe.subsystem_version[1] = u16(optional + 50);
        pe.subsystem = u16(optional + 68);
        pe.dll_characteristics = u16(optional + 70);
        const std::uint32_t directories = std::min<std::uint32_t>(u32(optional + 92), 16);
        for (std::uint32_t i = 0; i < directories; ++i) {
            pe.directory_rva[i] = u32(optional + 96 + 8 * i);
            pe.directory_size[i] = u32(optional + 100 + 8 * i);
        }
        for (std::uint32_t i = 0, table = optional + optional_size; i < sections; ++i, table += 40) {
            need(table, 40);
            sections_.push_back({
                .name = std::string(reinterpret_cast<const char*>(&bytes_[table]),
                                    strnlen(reinterpret_cast<const char*>(&bytes_[table]), 8)),
                .virtual_address = u32(table + 12),
                .virtual_size = u32(table + 8),
                .raw_pointer = u32(table + 20),
                .raw_size = u32(table + 16),
                .characteristics = u32(table + 36),
            });
        }
        pe.sections = sections_;
        read_exports(pe);
        read_imports(pe);
        return pe;
    }

  private:
    [[noreturn]] void fail(const std::string& what) const { throw std::runtime_error(path_ + ": " + what); }
    void need(std::uint64_t offset, std::uint64_t length) const {
        if (offset > bytes_.size() || length > bytes_.size() - offset) fail("is cut short");
    }
    std::uint16_t u16(std::uint64_t offset) const {
        need(offset, 2);
        return static_cast<std::uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
    }
    std::uint32_t u32(std::uint64_t offset) const {
        return u16(offset) | std::uint32_t{u16(offset + 2)} << 16;
    }
    // The file offset of an RVA, through the section that maps it.
    std::uint64_t offset_of(std::uint32_t rva) const {
        for (const PeSection& section : sections_)
            if (rva >= section.virtual_address && rva - section.virtual_address < section.raw_size)
                return std::uint64_t{section.raw_pointer} + (rva - section.virtual_address);
        fail("has RVA " + std::to_string(rva) + " in no section");
    }
    std::string text(std::uint32_t rva) const {
        std::string out;
        for (std::uint64_t at = offset_of(rva);; ++at) {
            need(at, 1);
            if (bytes_[at] == 0) return out;
            out += static_cast<char>(bytes_[at]);
        }
    }

    void read_exports(PeFile& pe) const {
        if (pe.directory_size[0] == 0) return;
        const std::uint64_t at = offset_of(pe.directory_rva[0]);
        const std::uint32_t base = u32(at + 16), functions = u32(at + 20), names = u32(at + 24);
        const std::uint64_t address_table = offset_of(u32(at + 28));
        for (std::uint32_t i = 0; i < functions; ++i)
            if (u32(address_table + 4 * i) != 0) pe.export_ordinals.insert(base + i);
        if (names == 0) return;
        const std::uint64_t name_table = offset_of(u32(at + 32));
        for (std::uint32_t i = 0; i < names; ++i) pe.export_names.insert(text(u32(name_table + 4 * i)));
    }

    void read_imports(PeFile& pe) const {
        if (pe.directory_size[1] == 0) return;
        for (std::uint64_t at = offset_of(pe.directory_rva[1]);; at += 20) {
            const std::uint32_t lookup = u32(at), name = u32(at + 12), thunks = u32(at + 16);
            if (name == 0 && thunks == 0) break;
            const std::string dll = text(name);
            const std::uint64_t entries = offset_of(lookup != 0 ? lookup : thunks);
            for (std::uint64_t entry = entries;; entry += 4) {
                const std::uint32_t value = u32(entry);
                if (value == 0) break;
                if ((value & 0x80000000) != 0)
                    pe.imports.insert(dll + ":" + std::to_string(value & 0xFFFF));
                else
                    pe.imports.insert(dll + ":" + text(value + 2));
            }
        }
    }

    std::string path_;
    std::vector<std::uint8_t> bytes_;
    std::vector<PeSection> sections_;
};

inline PeFile read_pe_file(const std::string& path) {
    return PeReader(path).read();
}

}  // namespace support
