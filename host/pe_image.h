// A .gau file loaded by the host stand-in itself, as the Windows loader would load it: the PE32 image mapped
// into memory, its base relocations applied, its imports bound to the stand-in's own functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "module_image.h"

namespace standin {

struct PeLoadOptions {
    // Map the image somewhere other than its preferred base, as Windows does when that range is taken, so
    // that every base relocation has to be applied. Otherwise the preferred base is used when it is free.
    bool avoid_preferred_base = false;
};

class PeImage : public ModuleImage {
  public:
    // Where the image lies in memory, and where its file would have it.
    virtual std::uintptr_t base() const = 0;
    virtual std::uint32_t preferred_base() const = 0;
    virtual std::uint32_t size() const = 0;
    // Whether the bytes [address, address + length) lie inside the mapped image.
    bool contains(const void* address, std::size_t length = 1) const {
        const auto at = reinterpret_cast<std::uintptr_t>(address);
        return at >= base() && at - base() <= size() && length <= size() - (at - base());
    }
};

// Loads a .gau file; open_gau is this with the default options. Besides a well-formed PE32 i386 DLL the file
// must export Linkage and ImportTable and import nothing but what the stand-in offers. Throws
// std::runtime_error naming the file and what is wrong with it.
std::unique_ptr<PeImage> open_pe_image(const std::string& path, const PeLoadOptions& options = {});

}  // namespace standin
