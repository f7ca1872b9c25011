// A gauge module loaded into the host stand-in's memory: its exports, its bitmaps, its entry point.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "artwork/bitmap.h"
#include "host/image/memory_map.h"
#include "host/image/version_info.h"

namespace standin {

// Reason codes of the Win32 DLL entry point.
enum EntryReason : std::uint32_t {
    DLL_PROCESS_DETACH = 0,
    DLL_PROCESS_ATTACH = 1,
    DLL_THREAD_ATTACH = 2,
    DLL_THREAD_DETACH = 3,
};

// The entry point's call as a fault names it: "the entry point, called as the module is loaded".
std::string entry_point_call(std::uint32_t reason);

// Every image registers itself while it lives, so that a fault can be placed in the module it hit.
class ModuleImage {
  public:
    ModuleImage();
    virtual ~ModuleImage();
    ModuleImage(const ModuleImage&) = delete;
    ModuleImage& operator=(const ModuleImage&) = delete;

    // The path the module was loaded from.
    virtual const std::string& path() const = 0;
    // Address of an export, or null.
    virtual void* find_export(std::string_view name) const = 0;
    // The bitmap with this resource id, or nothing when the module has none.
    virtual std::optional<Bitmap> load_bitmap(std::int32_t resource_id) const = 0;
    // The resource ids of all the module's bitmaps, ascending.
    virtual std::vector<std::int32_t> bitmap_ids() const = 0;
    // Calls the DLL entry point with a reason code; returns its result.
    virtual std::int32_t call_entry_point(std::uint32_t reason) = 0;
    // The value passed to install routines as the module's resource handle.
    virtual void* resource_handle() const = 0;
    // The module's version resource, for modules that carry their resources themselves.
    virtual std::optional<VersionInfo> version_info() const { return std::nullopt; }

    // How many bytes from `address` on lie in the module's memory with every bit of `access` (Access bits);
    // 0 when the address lies outside the module or lacks the access.
    virtual std::size_t accessible(const void* address, unsigned access) const = 0;
    // Where an address lies in the module, as a section and an offset ("section .text + 0x1F3"); empty when
    // it lies outside.
    virtual std::string where(const void* address) const = 0;

    // Whether [address, address + size) lies in the module's memory with the access; size 0 counts as 1.
    bool holds(const void* address, std::size_t size, unsigned access) const {
        return accessible(address, access) >= (size == 0 ? 1 : size);
    }

    // Once the module's code has faulted none of it runs again; this says what happened (empty before).
    const std::string& fault() const { return fault_; }
    void set_fault(std::string text) const { fault_ = std::move(text); }

  private:
    mutable std::string fault_;
};

// The images loaded now, oldest first.
const std::vector<const ModuleImage*>& loaded_images();
// The loaded image whose memory holds the address, or null.
const ModuleImage* image_holding(const void* address);

// Loads an i386 Linux build of a module as a fresh instance, with its static data as at load. Its bitmaps
// come from bitmap_dir/<id>.bmp, the files the .gau build puts into the module's resources.
std::unique_ptr<ModuleImage> open_shared_object(const std::string& path, const std::string& bitmap_dir);

// Loads a shipped .gau file (a PE32 i386 DLL) into memory as the Windows loader would: sections mapped,
// base relocations applied, imports bound to the host stand-in's own implementations. Its bitmaps and
// version come from its resource directory. Throws std::runtime_error naming what is wrong.
std::unique_ptr<ModuleImage> open_gau(const std::string& path);

}  // namespace standin
