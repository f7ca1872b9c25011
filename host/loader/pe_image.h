// A .gau file loaded by the host stand-in itself, as the Windows loader would load it: the PE32 image mapped
// into memory, its base relocations applied, its imports bound to the stand-in's own functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/image/module_image.h"

namespace standin {

// What a DLL's imports bind to: the function for an import by name or by ordinal, or null to refuse it.
class ImportBinder {
  public:
    virtual void* by_name(std::string_view dll, std::string_view name) const = 0;
    virtual void* by_ordinal(std::string_view dll, std::uint16_t ordinal) const = 0;
    // What it offers, in words, for the message about imports it refuses.
    virtual std::string offered() const = 0;

  protected:
    ~ImportBinder() = default;
};

struct PeLoadOptions {
    // Map the image somewhere other than its preferred base, as Windows does when that range is taken, so
    // that every base relocation has to be applied. Otherwise the preferred base is used when it is free.
    bool avoid_preferred_base = false;
    // A library rather than a gauge module: it need not export Linkage and ImportTable.
    bool library = false;
    // What the imports bind to; null: what the stand-in offers a gauge module (win32_imports.h).
    const ImportBinder* imports = nullptr;
};

class PeImage : public ModuleImage {
  public:
    // Where the image lies in memory, and where its file would have it.
    virtual std::uintptr_t base() const = 0;
    virtual std::uint32_t preferred_base() const = 0;
    virtual std::uint32_t size() const = 0;
    // Whether the bytes [address, address + length) lie inside the mapped image.
    // The bytes the bitmap resources take in the file, their data only (no directory entries).
    virtual std::uint64_t bitmap_resource_bytes() const = 0;
    // Address of the function exported under this ordinal, or null.
    virtual void* find_export(std::uint16_t ordinal) const = 0;
    using ModuleImage::find_export;
    bool contains(const void* address, std::size_t length = 1) const {
        const auto at = reinterpret_cast<std::uintptr_t>(address);
        return at >= base() && at - base() <= size() && length <= size() - (at - base());
    }
};

// Loads a .gau file; open_gau is this with the default options. Besides a well-formed PE32 i386 DLL the file
// must export Linkage and ImportTable (unless options.library) and import nothing but what the binder
// offers. Throws std::runtime_error naming the file and what is wrong with it.
std::unique_ptr<PeImage> open_pe_image(const std::string& path, const PeLoadOptions& options = {});

}  // namespace standin
