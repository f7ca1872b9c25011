// What a module's version resource says about it: the fixed numbers, the text strings and the languages.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

struct VersionInfo {
    // Language and code page of one string table, as the resource pairs them (0x0409 and 1200: US English,
    // UTF-16).
    struct Translation {
        std::uint16_t language;
        std::uint16_t code_page;
        friend bool operator==(const Translation&, const Translation&) = default;
    };
    struct String {
        std::string name;   // "FileDescription", "FileVersion", ...
        std::string value;  // UTF-8
    };
    struct StringTable {
        std::string key;  // language and code page as eight hex digits, "040904B0"
        std::vector<String> strings;
    };

    // The fixed part: major, minor, build, revision.
    std::array<std::uint16_t, 4> file_version{};
    std::array<std::uint16_t, 4> product_version{};
    std::uint32_t file_flags_mask = 0;
    std::uint32_t file_flags = 0;
    std::uint32_t file_os = 0;
    std::uint32_t file_type = 0;
    std::uint32_t file_subtype = 0;

    std::vector<StringTable> string_tables;
    std::vector<Translation> translations;  // from VarFileInfo

    // The value of the first string of this name, looking through the tables in order.
    std::optional<std::string> string(std::string_view name) const {
        for (const StringTable& table : string_tables)
            for (const String& each : table.strings)
                if (each.name == name) return each.value;
        return std::nullopt;
    }
};

}  // namespace standin
