#include "host/loader/linked_module.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <vector>

#include "framework/boundary.h"
#include "host/isolation/host_error.h"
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

// A stretch of the program's memory, from `first` up to (not including) `last`.
struct Range {
    const std::byte* first;
    const std::byte* last;

    bool holds(const void* address) const {
        const auto* at = static_cast<const std::byte*>(address);
        return first <= at && at < last;
    }
    bool meets(const Range& other) const { return first < other.last && other.first < last; }
};

Range data_range(const LinkedModule& module) {
    return {static_cast<const std::byte*>(module.data_first),
            static_cast<const std::byte*>(module.data_last)};
}
Range bss_range(const LinkedModule& module) {
    return {static_cast<const std::byte*>(module.bss_first), static_cast<const std::byte*>(module.bss_last)};
}

// Why the markers cannot be trusted to bracket each module's static data, or "" when they can: each range
// runs forward, the module's records lie in its writable data, and no range meets another's.
std::string bracket_problem(std::span<const LinkedModule> modules) {
    std::vector<std::pair<std::string, Range>> ranges;
    for (const LinkedModule& module : modules) {
        const std::string name = module.name;
        const Range data = data_range(module), bss = bss_range(module);
        if (!(data.first < data.last)) return "the markers of " + name + "'s writable data are out of order";
        if (!(bss.first < bss.last)) return "the markers of " + name + "'s zeroed data are out of order";
        if (!data.holds(module.linkage)) return name + "'s Linkage lies outside its writable data";
        if (!data.holds(module.import_table)) return name + "'s ImportTable lies outside its writable data";
        ranges.emplace_back(name + "'s writable data", data);
        ranges.emplace_back(name + "'s zeroed data", bss);
    }
    for (std::size_t i = 0; i < ranges.size(); ++i)
        for (std::size_t j = i + 1; j < ranges.size(); ++j)
            if (ranges[i].second.meets(ranges[j].second))
                return ranges[i].first + " overlaps " + ranges[j].first;
    return "";
}

// What the host keeps of one module linked in: how many of its images are open, and its writable data as
// it was before the module's code first ran.
struct Kept {
    int open = 0;
    bool taken = false;
    std::vector<std::byte> data;
};

std::vector<Kept>& kept_modules() {
    static std::vector<Kept> kept(linked_modules().size());
    return kept;
}

// Makes the module's static data what a fresh load of it would find, when no image of it is open: at the
// first open its writable data is copied as it is; at every later one the copy is put back and the zeroed
// data zeroed. Throws a HostError, and restores nothing, when the markers do not bracket the data.
void load_afresh(std::size_t index) {
    static const std::string problem = bracket_problem(linked_modules());
    const LinkedModule& module = linked_modules()[index];
    if (!problem.empty())
        throw HostError(
            std::string(module.name) +
            " cannot be loaded afresh, as this program's static data is not laid out as the build "
            "meant: " +
            problem);
    Kept& kept = kept_modules()[index];
    if (kept.open > 0) return;
    auto* data = static_cast<std::byte*>(const_cast<void*>(module.data_first));
    auto* bss = static_cast<std::byte*>(const_cast<void*>(module.bss_first));
    const std::size_t data_size = data_range(module).last - data_range(module).first;
    const std::size_t bss_size = bss_range(module).last - bss_range(module).first;
    if (!kept.taken) {
        kept.data.assign(data, data + data_size);
        kept.taken = true;
    } else {
        std::memcpy(data, kept.data.data(), data_size);
        std::memset(bss, 0, bss_size);
    }
}

class LinkedModuleImage final : public ModuleImage {
  public:
    LinkedModuleImage(const LinkedModule& module, std::size_t index)
        : module_(module),
          index_(index),
          path_(std::string(module.name) + ".gau"),
          bitmap_dir_(std::string(linked_bitmaps_folder()) + "/" + module.name) {
        load_afresh(index_);
        ++kept_modules()[index_].open;
    }
    ~LinkedModuleImage() override { --kept_modules()[index_].open; }
    LinkedModuleImage(const LinkedModuleImage&) = delete;
    LinkedModuleImage& operator=(const LinkedModuleImage&) = delete;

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
    std::size_t index_;  // its place in linked_modules()
    std::string path_;
    std::string bitmap_dir_;
};

}  // namespace

std::unique_ptr<ModuleImage> open_linked_module(const std::string& name) {
    std::string known;
    const auto modules = linked_modules();
    for (std::size_t i = 0; i < modules.size(); ++i) {
        if (lower(modules[i].name) == lower(name)) return std::make_unique<LinkedModuleImage>(modules[i], i);
        known += (known.empty() ? "" : ", ") + std::string(modules[i].name) + ".gau";
    }
    // Worded as the loader of files words it, with the file's name, so that the panel builder reads the
    // same error whichever program runs the panel.
    throw HostError("no module " + name + ".gau is built into this program; its modules are " + known);
}

}  // namespace standin
