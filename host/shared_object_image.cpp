// The i386 Linux build of a module, loaded with dlopen. Each load maps a private copy of the file, so
// that every instance starts from the module's static data as built.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <stdexcept>

#include "framework/boundary.h"
#include "module_image.h"

namespace standin {
namespace {

using EntryPoint = int(GAUGE_CALL*)(void* module, std::uint32_t reason, void* reserved);

class SharedObjectImage final : public ModuleImage {
  public:
    // One loaded module: a dlopen handle owned for the object's lifetime, with bitmaps read as
    // numbered .bmp files from a directory beside it.
    SharedObjectImage(std::string path, std::string bitmap_dir)
        : path_(std::move(path)), bitmap_dir_(std::move(bitmap_dir)) {
        // Shared across threads, so two images opened at once never copy to the same name; the
        // third image of process 4711 uses gauge-4711-2.so.
        static std::atomic<int> instance = 0;
        namespace fs = std::filesystem;
        if (!fs::is_regular_file(path_)) throw std::runtime_error(path_ + ": no such module");
        const fs::path copy = fs::temp_directory_path() / ("gauge-" + std::to_string(getpid()) + "-" +
                                                           std::to_string(instance++) + ".so");
        fs::copy_file(path_, copy, fs::copy_options::overwrite_existing);
        // dlopen gives back the already loaded object for a path it has seen, so each instance
        // loads its own copy. RTLD_NOW makes unresolved symbols fail here rather than at first
        // call.
        handle_ = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        std::error_code ignored;
        // The copy is removed whether or not dlopen succeeded; a loaded object stays mapped after
        // its file is gone.
        fs::remove(copy, ignored);
        if (handle_ == nullptr) throw std::runtime_error(path_ + ": " + dlerror());
    }
    // handle_ is never null here, since the constructor throws before an object exists without
    // one.
    ~SharedObjectImage() override { dlclose(handle_); }

    const std::string& path() const override { return path_; }
    void* find_export(std::string_view name) const override {
        return dlsym(handle_, std::string(name).c_str());
    }
    // Resource 120 is read from bitmap_dir_/120.bmp; a missing file gives no bitmap rather than an
    // error.
    std::optional<Bitmap> load_bitmap(std::int32_t resource_id) const override {
        const std::string file = bitmap_dir_ + "/" + std::to_string(resource_id) + ".bmp";
        if (!std::filesystem::is_regular_file(file)) return std::nullopt;
        return read_bmp_file(file);
    }
    std::vector<std::int32_t> bitmap_ids() const override {
        std::vector<std::int32_t> ids;
        for (const auto& entry : std::filesystem::directory_iterator(bitmap_dir_)) {
            const std::string stem = entry.path().stem().string();
            // Only names of one to five digits count, so stoi cannot overflow; "042.bmp" and
            // "42.bmp" both give 42.
            if (entry.path().extension() == ".bmp" && !stem.empty() &&
                stem.find_first_not_of("0123456789") == std::string::npos && stem.size() < 6)
                ids.push_back(std::stoi(stem));
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    std::int32_t call_entry_point(std::uint32_t reason) override {
        // Looked up on every call; the module handle goes in as the first argument and reserved is
        // null.
        auto entry = reinterpret_cast<EntryPoint>(find_export("DllEntryPoint"));
        if (entry == nullptr) throw std::runtime_error(path_ + ": no entry point");
        return entry(handle_, reason, nullptr);
    }
    void* resource_handle() const override { return handle_; }

  private:
    std::string path_;
    std::string bitmap_dir_;
    void* handle_ = nullptr;
};

}  // namespace

std::unique_ptr<ModuleImage> open_shared_object(const std::string& path, const std::string& bitmap_dir) {
    return std::make_unique<SharedObjectImage>(path, bitmap_dir);
}

}  // namespace standin
