// The i386 Linux build of a module, loaded with dlopen. Each load maps a private copy of the file, so
// that every instance starts from the module's static data as built.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "framework/boundary.h"
#include "host/image/module_image.h"
#include "host/isolation/module_call.h"

namespace standin {
namespace {

using EntryPoint = int(GAUGE_CALL*)(void* module, std::uint32_t reason, void* reserved);

// Formats the value in upper-case hexadecimal with a 0x prefix; 24 bytes hold the longest 64-bit
// result, eighteen characters plus the terminating null.
std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// The sections of the file that are loaded, by address relative to the load base, for naming places.
struct Section {
    std::string name;
    // The section's sh_addr, which is relative to the load base in a shared object, so where()
    // compares it with an address minus base_.
    std::uint64_t address;
    std::uint64_t size;
};

// Reads the ELF32 section headers straight from the file bytes. A file too short for a header, one
// without the ELF magic, or one with an unexpected section header size gives an empty list. Any
// header that lies outside the file is skipped, so a damaged file only loses names.
std::vector<Section> loaded_sections(std::span<const std::byte> file) {
    std::vector<Section> sections;
    Elf32_Ehdr header;
    if (file.size() < sizeof header) return sections;
    std::memcpy(&header, file.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_shentsize != sizeof(Elf32_Shdr))
        return sections;
    // Offsets are computed in 64 bits so that a large e_shoff cannot wrap. For example, e_shoff
    // 0x1000 and index 3 give 0x1000 + 3 * 40 = 0x1078.
    auto section_at = [&](std::size_t index, Elf32_Shdr& out) {
        const std::uint64_t at = std::uint64_t{header.e_shoff} + index * std::uint64_t{sizeof out};
        if (at + sizeof out > file.size()) return false;
        std::memcpy(&out, file.data() + at, sizeof out);
        return true;
    };
    Elf32_Shdr names;
    if (!section_at(header.e_shstrndx, names)) return sections;
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        Elf32_Shdr section;
        // Only sections that occupy memory at run time (SHF_ALLOC) and are not empty can hold an
        // address that where() is asked about.
        if (!section_at(i, section) || (section.sh_flags & SHF_ALLOC) == 0 || section.sh_size == 0) continue;
        std::string name;
        // The name is read from the section-name table, stopping at a null, at the end of the
        // file, or after 64 characters.
        for (std::uint64_t at = std::uint64_t{names.sh_offset} + section.sh_name; at < file.size(); ++at) {
            const char c = static_cast<char>(file[at]);
            if (c == '\0' || name.size() == 64) break;
            name += c;
        }
        sections.push_back({name, section.sh_addr, section.sh_size});
    }
    return sections;
}

class SharedObjectImage final : public ModuleImage {
  public:
    SharedObjectImage(std::string path, std::string bitmap_dir)
        : path_(std::move(path)), bitmap_dir_(std::move(bitmap_dir)) {
        static std::atomic<int> instance = 0;
        namespace fs = std::filesystem;
        // Checked before copying, so that an unreadable module is reported under its own path
        // rather than as a copy or dlopen failure.
        if (std::string reason = unreadable_file_reason(path_); !reason.empty())
            throw std::runtime_error(path_ + ": " + reason);
        // dlopen returns the existing handle for a path that is already loaded. A fresh name made
        // from the process id and a counter forces a separate mapping with its own static data for
        // each instance.
        const fs::path copy = fs::temp_directory_path() / ("gauge-" + std::to_string(getpid()) + "-" +
                                                           std::to_string(instance++) + ".so");
        fs::copy_file(path_, copy, fs::copy_options::overwrite_existing);
        // RTLD_NOW makes an unresolved symbol fail here rather than at first call. RTLD_LOCAL
        // keeps this instance's symbols from binding to another instance's.
        handle_ = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        std::error_code ignored;
        // The mapping outlives the removed file, so the copy can go at once. The error is ignored
        // so that a leftover file does not fail the load.
        fs::remove(copy, ignored);
        if (handle_ == nullptr) throw std::runtime_error(path_ + ": " + dlerror());
        // This is given the copy's name because that is the name the dynamic linker records for
        // the object, and map_memory matches on it.
        map_memory(copy.string());
        sections_ = loaded_sections(read_file(path_));
    }
    ~SharedObjectImage() override { dlclose(handle_); }

    const std::string& path() const override { return path_; }
    void* find_export(std::string_view name) const override {
        // dlsym needs a null-terminated name, hence the copy into a std::string.
        return dlsym(handle_, std::string(name).c_str());
    }
    std::optional<Bitmap> load_bitmap(std::int32_t resource_id) const override {
        // Bitmaps come from files named by resource id, for example 17.bmp in bitmap_dir_; a
        // missing file gives nullopt.
        const std::string file = bitmap_dir_ + "/" + std::to_string(resource_id) + ".bmp";
        if (!std::filesystem::is_regular_file(file)) return std::nullopt;
        return read_bmp_file(file);
    }
    std::vector<std::int32_t> bitmap_ids() const override {
        std::vector<std::int32_t> ids;
        // The directory iterator throws std::filesystem::filesystem_error when bitmap_dir_ does
        // not exist.
        for (const auto& entry : std::filesystem::directory_iterator(bitmap_dir_)) {
            const std::string stem = entry.path().stem().string();
            if (entry.path().extension() == ".bmp" && !stem.empty() &&
                stem.find_first_not_of("0123456789") == std::string::npos && stem.size() < 6)
                ids.push_back(std::stoi(stem));
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    std::int32_t call_entry_point(std::uint32_t reason) override {
        auto entry = reinterpret_cast<EntryPoint>(find_export("DllEntryPoint"));
        if (entry == nullptr) throw std::runtime_error(path_ + ": no entry point");
        std::int32_t result = 0;
        // call_module turns a fault in the entry point into a ModuleFault. The second lambda gives
        // the words naming this call in that message and is only run when one is needed.
        call_module(
            *this,
            [&] {
                // The module handle is passed as the module argument and 0 as reserved.
                result = static_cast<std::int32_t>(call_module_code(reinterpret_cast<const void*>(entry),
                                                                    {argument_word(handle_), reason, 0}));
            },
            [&] { return entry_point_call(reason); });
        return result;
    }
    void* resource_handle() const override { return handle_; }

    std::size_t accessible(const void* address, unsigned access) const override {
        return memory_.accessible(address, access);
    }

    std::string where(const void* address) const override {
        if (memory_.region_at(address) == nullptr) return {};
        // For example, a base_ of 0x10000, an address of 0x10234, and a section at 0x200 of size
        // 0x100 give "section .text+0x34". An address in no section gives "offset 0x234".
        const std::uint64_t offset = reinterpret_cast<std::uintptr_t>(address) - base_;
        for (const Section& section : sections_)
            if (offset >= section.address && offset - section.address < section.size)
                return "section " + section.name + "+" + hex(offset - section.address);
        return "offset " + hex(offset);
    }

  private:
    // The loaded object's segments, with the access the program headers give them; the part the dynamic
    // linker made read-only after relocation (RELRO) is read-only here too.
    void map_memory(const std::string& loaded_path) {
        link_map* map = nullptr;
        // l_addr is the difference between the file's addresses and where they were loaded;
        // where() subtracts it.
        if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
            throw std::runtime_error(path_ + ": cannot find where the module was loaded");
        base_ = map->l_addr;
        // The callback is a captureless lambda passed as a function pointer, so its inputs and
        // result travel through this struct.
        struct Search {
            std::uintptr_t base;
            const char* name;
            MemoryMap* memory;
            bool found;
        } search{base_, loaded_path.c_str(), &memory_, false};
        dl_iterate_phdr(
            [](dl_phdr_info* info, std::size_t, void* data) {
                auto& search = *static_cast<Search*>(data);
                // Only the object with both this load base and this name counts. Returning 0 moves
                // on to the next loaded object.
                if (info->dlpi_addr != search.base || info->dlpi_name == nullptr ||
                    std::strcmp(info->dlpi_name, search.name) != 0)
                    return 0;
                search.found = true;
                // The RELRO pass runs after every PT_LOAD segment has been entered, so the
                // read-only range is set over the writable segment it lies in.
                for (int pass = 0; pass < 2; ++pass)
                    for (std::size_t i = 0; i < info->dlpi_phnum; ++i) {
                        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                        if (pass == 0 && segment.p_type == PT_LOAD) {
                            const unsigned access = ((segment.p_flags & PF_R) != 0 ? ACCESS_READ : 0) |
                                                    ((segment.p_flags & PF_W) != 0 ? ACCESS_WRITE : 0) |
                                                    ((segment.p_flags & PF_X) != 0 ? ACCESS_EXECUTE : 0);
                            search.memory->set(info->dlpi_addr + segment.p_vaddr, segment.p_memsz, access,
                                               "segment " + std::to_string(i));
                        } else if (pass == 1 && segment.p_type == PT_GNU_RELRO) {
                            search.memory->set(info->dlpi_addr + segment.p_vaddr, segment.p_memsz,
                                               ACCESS_READ, "segment " + std::to_string(i));
                        }
                    }
                // A nonzero return stops dl_iterate_phdr once the module has been found.
                return 1;
            },
            &search);
        if (!search.found) throw std::runtime_error(path_ + ": cannot find the module's segments");
    }

    std::string path_;
    std::string bitmap_dir_;
    void* handle_ = nullptr;
    std::uintptr_t base_ = 0;
    MemoryMap memory_;
    std::vector<Section> sections_;
};

}  // namespace

std::unique_ptr<ModuleImage> open_shared_object(const std::string& path, const std::string& bitmap_dir) {
    return std::make_unique<SharedObjectImage>(path, bitmap_dir);
}

}  // namespace standin
