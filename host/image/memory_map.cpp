/*
 * Keeps address ranges sorted and non-overlapping, each with access bits and a name. set restores
 * that order after every change, and both region_at's binary search and accessible's forward walk
 * through touching ranges rely on it.
 */
#include "host/image/memory_map.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace standin {

void MemoryMap::set(std::uintptr_t start, std::size_t size, unsigned access, std::string name) {
    // Bounds are widened to 64 bits so start + size cannot wrap.
    const std::uint64_t from = start, to = std::uint64_t{start} + size;
    if (from == to) return;
    std::vector<Region> kept;
    for (Region& region : regions_) {
        if (region.end <= from || region.start >= to) {
            kept.push_back(std::move(region));
            continue;
        }
        // An overlapped region keeps only its parts outside the new range: [0x1000,0x3000) under a
        // new [0x1800,0x2000) leaves [0x1000,0x1800) and [0x2000,0x3000).
        if (region.start < from) kept.push_back({region.start, from, region.access, region.name});
        if (region.end > to) kept.push_back({to, region.end, region.access, region.name});
    }
    kept.push_back({from, to, access, std::move(name)});
    std::sort(kept.begin(), kept.end(), [](const Region& a, const Region& b) { return a.start < b.start; });
    regions_ = std::move(kept);
}

const MemoryMap::Region* MemoryMap::region_at(const void* address) const {
    const std::uint64_t at = reinterpret_cast<std::uintptr_t>(address);
    auto after =
        std::upper_bound(regions_.begin(), regions_.end(), at,
                         [](std::uint64_t value, const Region& region) { return value < region.start; });
    if (after == regions_.begin()) return nullptr;
    const Region& region = *std::prev(after);
    return at < region.end ? &region : nullptr;
}

std::size_t MemoryMap::accessible(const void* address, unsigned access) const {
    const Region* region = region_at(address);
    if (region == nullptr) return 0;
    const std::uint64_t at = reinterpret_cast<std::uintptr_t>(address);
    std::uint64_t end = at;
    for (const Region* each = region; each != regions_.data() + regions_.size(); ++each) {
        // Each region after the first must start where the run ends and carry every requested bit:
        // with [0x1000,0x2000) read and [0x2000,0x3000) read-write, asking for read at 0x1800
        // gives 0x1800 bytes.
        if ((each->access & access) != access || each->start != (each == region ? each->start : end)) break;
        end = each->end;
    }
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(end - at, std::numeric_limits<std::size_t>::max()));
}

}  // namespace standin
