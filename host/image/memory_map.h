// Which parts of a loaded module's memory allow what: the host checks every pointer a module hands over
// against this before it follows it, writes through it or calls it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace standin {

// Access bits, combined by OR.
inline constexpr unsigned ACCESS_READ = 1;
inline constexpr unsigned ACCESS_WRITE = 2;
inline constexpr unsigned ACCESS_EXECUTE = 4;

// True when [offset, offset + size) lies inside a buffer of `total` bytes. Never overflows, also where
// size_t has 32 bits.
constexpr bool fits(std::size_t offset, std::size_t size, std::size_t total) {
    return offset <= total && size <= total - offset;
}

// "0x0040A1F3": an address as messages give it.
inline std::string hex_address(std::uintptr_t address) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text = "0x00000000";
    for (int i = 9; i >= 2; --i, address >>= 4) text[i] = digits[address & 0xF];
    return text;
}
inline std::string hex_address(const void* address) {
    return hex_address(reinterpret_cast<std::uintptr_t>(address));
}

class MemoryMap {
  public:
    struct Region {
        std::uint64_t start;
        std::uint64_t end;  // one past the last byte
        unsigned access;    // Access bits
        std::string name;   // "section .text", "the headers", ...
    };

    // Gives [start, start + size) the access; where earlier regions overlap it, this one wins.
    void set(std::uintptr_t start, std::size_t size, unsigned access, std::string name);

    // How many bytes from `address` on have every bit of `access`, counting across adjacent regions; 0 when
    // the address lies outside the map or lacks the access.
    std::size_t accessible(const void* address, unsigned access) const;

    // The region holding the address, or null.
    const Region* region_at(const void* address) const;

    const std::vector<Region>& regions() const { return regions_; }

  private:
    std::vector<Region> regions_;  // sorted, not overlapping
};

}  // namespace standin
