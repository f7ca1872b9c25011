// Reading and patching the bytes of a PE file the plain way, for making damaged copies of a module in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace support {

inline std::uint32_t le32(const std::vector<std::byte>& bytes, std::size_t at) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}
inline void put16(std::vector<std::byte>& bytes, std::size_t at, std::uint16_t value) {
    std::memcpy(bytes.data() + at, &value, 2);
}
inline void put32(std::vector<std::byte>& bytes, std::size_t at, std::uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

// Where the parts of a PE file lie.
struct PeLayout {
    struct Section {
        std::string name;
        std::uint32_t rva, raw_size, raw_pointer;
        std::size_t header;  // file offset of the section's entry in the section table
    };
    std::size_t pe;               // "PE\0\0"
    std::size_t optional_header;  // after the 20-byte file header
    std::size_t directories;      // the data directory, 8 bytes a slot
    std::size_t section_table;
    std::uint32_t headers_size;
    std::uint32_t image_base;
    std::vector<Section> sections;

    explicit PeLayout(const std::vector<std::byte>& file) {
        pe = le32(file, 0x3C);
        optional_header = pe + 24;
        directories = optional_header + 96;
        std::uint16_t optional_size, count;
        std::memcpy(&count, file.data() + pe + 6, 2);
        std::memcpy(&optional_size, file.data() + pe + 20, 2);
        section_table = optional_header + optional_size;
        headers_size = le32(file, optional_header + 60);
        image_base = le32(file, optional_header + 28);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = section_table + 40 * i;
            sections.push_back({std::string(reinterpret_cast<const char*>(file.data() + at), 8).c_str(),
                                le32(file, at + 12), le32(file, at + 16), le32(file, at + 20), at});
        }
    }
    const Section& section(const std::string& name) const {
        for (const Section& each : sections)
            if (each.name == name) return each;
        throw std::runtime_error("no section " + name);
    }
    std::size_t file_offset(std::uint32_t rva) const {
        for (const Section& each : sections)
            if (rva >= each.rva && rva < each.rva + each.raw_size) return each.raw_pointer + (rva - each.rva);
        throw std::runtime_error("RVA outside the file's sections");
    }
    std::uint32_t rva_of(std::size_t file_offset) const {
        for (const Section& each : sections)
            if (file_offset >= each.raw_pointer && file_offset < each.raw_pointer + each.raw_size)
                return static_cast<std::uint32_t>(each.rva + (file_offset - each.raw_pointer));
        throw std::runtime_error("file offset outside the file's sections");
    }
    // The RVA of an export, read from the export directory.
    std::uint32_t export_rva(const std::vector<std::byte>& file, const std::string& name) const {
        return le32(file, export_address_entry(file, name));
    }
    // The file offset of the export's word in the export address table.
    std::size_t export_address_entry(const std::vector<std::byte>& file, const std::string& name) const {
        const std::size_t directory = file_offset(le32(file, directories));
        const std::uint32_t names = le32(file, directory + 24);
        const std::size_t functions = file_offset(le32(file, directory + 28));
        const std::size_t name_table = file_offset(le32(file, directory + 32));
        const std::size_t ordinals = file_offset(le32(file, directory + 36));
        for (std::uint32_t i = 0; i < names; ++i) {
            const char* text =
                reinterpret_cast<const char*>(file.data() + file_offset(le32(file, name_table + 4 * i)));
            if (name != text) continue;
            std::uint16_t index;
            std::memcpy(&index, file.data() + ordinals + 2 * i, 2);
            return functions + 4 * index;
        }
        throw std::runtime_error("no export " + name);
    }
};

}  // namespace support
