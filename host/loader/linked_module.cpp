#include "host/loader/linked_module.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "framework/boundary.h"
#include "host/isolation/module_call.h"

// The entry point, the same for every module linked in.
extern "C" int GAUGE_CALL DllEntryPoint(void*, std::uint32_t, void*);

namespace standin {
namespace {

using EntryPoint = int(GAUGE_CALL*)(void* module, std::uint32_t reason, void* reserved);

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

class LinkedModuleImage final : public ModuleImage {
  public:
    explicit LinkedModuleImage(const LinkedModule& module)
        : module_(module),
          path_(std::string(module.name) + ".gau"),
          bitmap_dir_(std::string(linked_bitmaps_folder()) + "/" + module.name) {}

    const std::string& path() const override { return path_; }
    void* find_export(std::string_view name) const override {
        if (name == "Linkage") return module_.linkage;
        if (name == "ImportTable") return module_.import_table;
        if (name == "DllEntryPoint") return reinterpret_cast<void*>(&DllEntryPoint);
        return nullptr;
    }
    std::optional<Bitmap> load_bitmap(std::int32_t resource_id) const override {
        const std::string file = bitmap_dir_ + "/" + std::to_string(resource_id) + ".bmp";
        if (!std::filesystem::is_regular_file(file)) return std::nullopt;
        return read_bmp_file(file);
    }
    std::vector<std::int32_t> bitmap_ids() const override {
        std::vector<std::int32_t> ids;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(bitmap_dir_, error)) {
            const std::string stem = entry.path().stem().string();
            if (entry.path().extension() == ".bmp" && !stem.empty() &&
                stem.find_first_not_of("0123456789") == std::string::npos && stem.size() < 6)
                ids.push_back(std::stoi(stem));
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    std::int32_t call_entry_point(std::uint32_t reason) override {
        const void* entry = find_export("DllEntryPoint");
        std::int32_t result = 0;
        call_module(
            *this,
            [&] {
                result = static_cast<std::int32_t>(call_module_code(entry, {argument_word(this), reason, 0}));
            },
            [&] { return entry_point_call(reason); });
        return result;
    }
    void* resource_handle() const override { return const_cast<LinkedModuleImage*>(this); }

    // Every module shares the program's one memory, which WebAssembly bounds by itself: any address inside
    // it may be used, and a function pointer is an index that WebAssembly checks at the call.
    std::size_t accessible(const void* address, unsigned access) const override {
        if (address == nullptr) return 0;
        if ((access & ACCESS_EXECUTE) != 0) return 1;
        const std::uintptr_t end = __builtin_wasm_memory_size(0) * std::uintptr_t{65536};
        const auto at = reinterpret_cast<std::uintptr_t>(address);
        return at < end ? end - at : 0;
    }
    std::string where(const void* address) const override {
        return "memory at " + hex_address(address) + " of " + path_;
    }

  private:
    const LinkedModule& module_;
    std::string path_;
    std::string bitmap_dir_;
};

}  // namespace

std::unique_ptr<ModuleImage> open_linked_module(const std::string& name) {
    std::string known;
    for (const LinkedModule& module : linked_modules()) {
        if (lower(module.name) == lower(name)) return std::make_unique<LinkedModuleImage>(module);
        known += (known.empty() ? "" : ", ") + std::string(module.name) + ".gau";
    }
    // Worded as the loader of files words it, with the file's name, so that the panel builder reads the
    // same error whichever program runs the panel.
    throw HostError("no module " + name + ".gau is built into this program; its modules are " + known);
}

}  // namespace standin
