/*
 * Emulates the few Windows file, memory and sound calls that a sound library imports, and links
 * gauge modules against such a library. Each imported function is a stdcall entry that goes
 * through guarded to the one registered Multimedia. Multimedia records every call in calls_ for
 * later inspection and reports misuse as a problem, returning the call's failure value. Open files
 * are whole byte vectors keyed by a small handle number, GlobalAlloc blocks are owned vectors
 * keyed by their address, and PlaySoundA keeps a copy of the last WAV it accepted. A Multimedia
 * must exist before the library makes any call; the two binder classes decide what a sound library
 * or a gauge module may import.
 */
#include "host/loader/multimedia.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "framework/boundary.h"
#include "host/calls/host.h"
#include "host/calls/win32_imports.h"
#include "host/image/memory_map.h"
#include "host/isolation/cpu_state.h"

namespace standin {
namespace {

// These are the values of the Windows constants of the same names, compared with the library's
// arguments or returned to it.
constexpr std::uint32_t GENERIC_READ = 0x80000000;
constexpr std::uint32_t OPEN_EXISTING = 3;
constexpr std::uint32_t INVALID_FILE_SIZE = 0xFFFFFFFF;
void* const INVALID_HANDLE_VALUE = reinterpret_cast<void*>(-1);
constexpr std::uint32_t GMEM_FIXED = 0x0;
// More than any sound file a panel plays; a request beyond it is a damaged size, not a large sound.
constexpr std::uint32_t MAX_BLOCK = 64u << 20;

// Set by the most recently constructed Multimedia and cleared only by that same instance's
// destructor.
Multimedia* active_services = nullptr;

Multimedia& services() {
    // Aborts instead of throwing, because this runs outside guarded's try and nothing may unwind
    // into library frames.
    if (active_services == nullptr) {
        std::fputs("host stand-in: a sound library called Windows while no Multimedia stand-in exists\n",
                   stderr);
        std::abort();
    }
    return *active_services;
}

// Keeps the low 32 bits, the width in which the library sees handles and addresses.
std::uint32_t word(const void* pointer) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

bool same_dll(std::string_view a, std::string_view b) {
    // Lengths must match, and only ASCII letters fold, so "kernel32.DLL" matches "KERNEL32.dll".
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

bool is_wav(const std::uint8_t* data, std::size_t size) {
    // Checks the RIFF tag at byte 0 and WAVE at byte 8; the size field at bytes 4 to 7 is not
    // compared here.
    return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVE", 4) == 0;
}

// The calls as a library makes them: stdcall, from code that keeps the stack only 4-byte aligned. Nothing
// may unwind into the library's frames: a failure becomes a problem and the call's failure result.
#define WINDOWS_ENTRY GAUGE_CALL __attribute__((force_align_arg_pointer))

template <class Result, class Call>
Result guarded(const char* operation, Result failure, Call call) {
    // Starts at the failure value, so a throw leaves the library with the documented failure
    // result. The entry scope closes before leave_to_module_code runs.
    Result result = failure;
    {
        const HostEntryScope entry;
        Multimedia& multimedia = services();
        try {
            result = call(multimedia);
        } catch (const std::exception& error) {
            multimedia.problem(std::string(operation) + ": " + error.what());
        } catch (...) {
            multimedia.problem(std::string(operation) + " failed");
        }
    }
    leave_to_module_code();
    return result;
}

// How many bytes from `address` on the library's code may hand over (see ImportHost::module_room); without
// a host stand-in the caller is trusted.
std::size_t room(const void* address, unsigned access) {
    if (address == nullptr) return 0;
    const Host* host = Host::active_or_null();
    // With no host active, no limit applies, so every address reports SIZE_MAX bytes of room.
    return host != nullptr ? host->module_room(address, access) : SIZE_MAX;
}

// Whether a text of at most 260 characters (a Windows path) lies in memory the library may hand over.
bool readable_path(const char* text) {
    constexpr std::size_t max_path = 260;
    const std::size_t readable = room(text, ACCESS_READ);
    // Accepts the text if its terminating null lies within the readable bytes, or if more than 260
    // bytes are readable. For example, 200 readable bytes with a null at 199 pass, while 200
    // readable bytes without a null fail. Callers then copy at most 260 characters.
    return readable != 0 &&
           (strnlen(text, std::min(readable, max_path + 1)) < readable || readable > max_path);
}

void* WINDOWS_ENTRY create_file_entry(const char* name, std::uint32_t access, std::uint32_t, void*,
                                      std::uint32_t disposition, std::uint32_t, void*) {
    // Share mode, security, flags and template are ignored; failure yields INVALID_HANDLE_VALUE.
    return guarded("CreateFileA", INVALID_HANDLE_VALUE,
                   [&](Multimedia& m) { return m.create_file(name, access, disposition); });
}
std::uint32_t WINDOWS_ENTRY get_file_size_entry(void* file, std::uint32_t* size_high) {
    return guarded("GetFileSize", INVALID_FILE_SIZE,
                   [&](Multimedia& m) { return m.file_size(file, size_high); });
}
std::int32_t WINDOWS_ENTRY read_file_entry(void* file, void* buffer, std::uint32_t bytes,
                                           std::uint32_t* bytes_read, void*) {
    // The overlapped argument is ignored; failure yields 0 (FALSE).
    return guarded("ReadFile", 0,
                   [&](Multimedia& m) { return m.read_file(file, buffer, bytes, bytes_read); });
}
std::int32_t WINDOWS_ENTRY close_handle_entry(void* object) {
    return guarded("CloseHandle", 0, [&](Multimedia& m) { return m.close_handle(object); });
}
void* WINDOWS_ENTRY global_alloc_entry(std::uint32_t flags, std::uint32_t bytes) {
    return guarded("GlobalAlloc", static_cast<void*>(nullptr),
                   [&](Multimedia& m) { return m.global_alloc(flags, bytes); });
}
void* WINDOWS_ENTRY global_free_entry(void* memory) {
    // Failure yields the memory passed in, which is what GlobalFree returns on failure.
    return guarded("GlobalFree", memory, [&](Multimedia& m) { return m.global_free(memory); });
}
std::int32_t WINDOWS_ENTRY play_sound_entry(const char* sound, void* module, std::uint32_t flags) {
    return guarded("PlaySoundA", 0, [&](Multimedia& m) { return m.play_sound(sound, module, flags); });
}

// What a sound library may import.
class SoundLibraryImports final : public ImportBinder {
  public:
    // Named imports come only from Multimedia::import's table, and ordinal imports are never
    // offered.
    void* by_name(std::string_view dll, std::string_view name) const override {
        return Multimedia::import(dll, name);
    }
    void* by_ordinal(std::string_view, std::uint16_t) const override { return nullptr; }
    // Text used in messages about imports that could not be bound.
    std::string offered() const override {
        return "KERNEL32.dll CreateFileA, GetFileSize, ReadFile, CloseHandle, GlobalAlloc, GlobalFree and "
               "WINMM.dll PlaySoundA";
    }
};

// What a gauge module may import, with FSSound.dll's ordinals taken from a loaded library.
class ImportsWithSoundLibrary final : public ImportBinder {
  public:
    // Keeps a reference, so the library must outlive the binder.
    explicit ImportsWithSoundLibrary(const PeImage& library) : library_(library) {}
    void* by_name(std::string_view dll, std::string_view name) const override {
        return host_import(dll, name);
    }
    void* by_ordinal(std::string_view dll, std::uint16_t ordinal) const override {
        // Ordinal imports from FSSound.dll resolve to the loaded library's exports; all other
        // ordinal imports and all named imports go to host_import.
        if (same_dll(dll, "FSSound.dll")) return library_.find_export(ordinal);
        return host_import(dll, ordinal);
    }
    std::string offered() const override {
        return "USER32.dll wsprintfA, MSVCRT.dll sprintf and what " + library_.path() + " exports";
    }

  private:
    const PeImage& library_;
};

}  // namespace

Multimedia::Multimedia(std::string folder) : folder_(std::move(folder)) {
    // A second instance replaces the first. Destroying the first afterwards leaves the second
    // registered, because of the check in the destructor.
    active_services = this;
}

Multimedia::~Multimedia() {
    if (active_services == this) active_services = nullptr;
}

std::vector<std::string> Multimedia::operations() const {
    std::vector<std::string> names;
    // Names in the order the calls were made, repeats included.
    for (const MultimediaCall& call : calls_) names.push_back(call.operation);
    return names;
}

std::vector<MultimediaCall> Multimedia::calls_of(std::string_view operation) const {
    std::vector<MultimediaCall> found;
    std::ranges::copy_if(calls_, std::back_inserter(found),
                         [&](const MultimediaCall& call) { return call.operation == operation; });
    return found;
}

void* Multimedia::import(std::string_view dll, std::string_view name) {
    struct Function {
        std::string_view dll, name;
        void* address;
    };
    const Function functions[] = {
        {"KERNEL32.dll", "CreateFileA", reinterpret_cast<void*>(&create_file_entry)},
        {"KERNEL32.dll", "GetFileSize", reinterpret_cast<void*>(&get_file_size_entry)},
        {"KERNEL32.dll", "ReadFile", reinterpret_cast<void*>(&read_file_entry)},
        {"KERNEL32.dll", "CloseHandle", reinterpret_cast<void*>(&close_handle_entry)},
        {"KERNEL32.dll", "GlobalAlloc", reinterpret_cast<void*>(&global_alloc_entry)},
        {"KERNEL32.dll", "GlobalFree", reinterpret_cast<void*>(&global_free_entry)},
        {"WINMM.dll", "PlaySoundA", reinterpret_cast<void*>(&play_sound_entry)},
    };
    // The DLL name compares without case, the function name exactly; an unknown pair gives
    // nullptr.
    for (const Function& function : functions)
        if (same_dll(dll, function.dll) && name == function.name) return function.address;
    return nullptr;
}

// A relative Windows path, looked up under the folder. Absolute paths and ".." lead out of the simulator's
// folder, where the stand-in has nothing to offer.
std::optional<std::vector<std::uint8_t>> Multimedia::read_in_folder(std::string_view windows_path,
                                                                    std::string& why) {
    std::string relative(windows_path);
    // Backslashes become slashes, so "sounds\\click.wav" is opened as folder_/sounds/click.wav.
    std::ranges::replace(relative, '\\', '/');
    const std::filesystem::path path(relative);
    // A colon rejects drive paths such as "C:\\x.wav"; a leading slash or any ".." component is
    // rejected too.
    if (relative.empty() || relative.front() == '/' || relative.find(':') != std::string::npos ||
        std::ranges::any_of(path, [](const std::filesystem::path& part) { return part == ".."; })) {
        why = "\"" + std::string(windows_path) + "\" is not a path inside the simulator's folder";
        return std::nullopt;
    }
    std::ifstream file(std::filesystem::path(folder_) / path, std::ios::binary);
    if (!file) {
        why = "no file \"" + std::string(windows_path) + "\" in " + folder_;
        return std::nullopt;
    }
    // Reads the whole file into memory; ReadFile then serves from this copy.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
}

void* Multimedia::create_file(const char* name, std::uint32_t access, std::uint32_t disposition) {
    MultimediaCall call{.operation = "CreateFileA", .flags = access};
    void* handle = INVALID_HANDLE_VALUE;
    if (name == nullptr) {
        problem("CreateFileA without a name");
    } else if (!readable_path(name)) {
        problem("CreateFileA: the name (" + hex_address(name) +
                ") is no text in memory the library may hand over");
    } else {
        // Copies at most 260 characters, matching the limit readable_path allowed.
        call.path.assign(name, strnlen(name, 260));
        std::string why;
        // Only GENERIC_READ with OPEN_EXISTING is served; any other combination is reported and
        // returns INVALID_HANDLE_VALUE.
        if (access != GENERIC_READ || disposition != OPEN_EXISTING)
            problem("CreateFileA(\"" + call.path + "\"): the stand-in opens existing files for reading only");
        else if (auto bytes = read_in_folder(call.path, why)) {
            const std::uint32_t id = next_file_++;
            files_[id] = {.bytes = std::move(*bytes)};
            // The handle is the id number, not an address; every later call looks it up in files_
            // through word.
            handle = reinterpret_cast<void*>(std::uintptr_t{id});
        }
    }
    call.result = static_cast<std::int32_t>(word(handle));
    calls_.push_back(std::move(call));
    return handle;
}

std::uint32_t Multimedia::file_size(void* file, std::uint32_t* size_high) {
    auto found = files_.find(word(file));
    std::uint32_t size = INVALID_FILE_SIZE;
    // The high-word pointer is checked before the handle, so a bad pointer is reported even for a
    // valid file.
    if (size_high != nullptr && room(size_high, ACCESS_WRITE) < sizeof *size_high) {
        problem("GetFileSize: the place for the high word (" + hex_address(size_high) +
                ") is not memory the library may write");
    } else if (found != files_.end()) {
        size = static_cast<std::uint32_t>(found->second.bytes.size());
        // Only the low word carries the size; the high word is always set to 0.
        if (size_high != nullptr) *size_high = 0;
    } else {
        problem("GetFileSize of a handle that names no open file");
    }
    calls_.push_back({.operation = "GetFileSize", .size = size, .result = static_cast<std::int32_t>(size)});
    return size;
}

std::int32_t Multimedia::read_file(void* file, void* buffer, std::uint32_t bytes, std::uint32_t* bytes_read) {
    MultimediaCall call{.operation = "ReadFile", .address = word(buffer)};
    auto found = files_.find(word(file));
    if (found == files_.end()) {
        problem("ReadFile of a handle that names no open file");
    } else if (bytes_read == nullptr) {
        problem("ReadFile without a place for the count read (Windows 98 needs one)");
    } else if (room(bytes_read, ACCESS_WRITE) < sizeof *bytes_read) {
        problem("ReadFile: the place for the count read (" + hex_address(bytes_read) +
                ") is not memory the library may write");
    } else if (!block_holding(buffer, bytes)) {
        problem("ReadFile of " + std::to_string(bytes) +
                " bytes into memory that no GlobalAlloc block holds");
    } else {
        OpenFile& open = found->second;
        // Clips the count to the bytes left. For example, a 100-byte file read at position 80 with
        // a request of 50 returns 20 and moves to position 100; the next read returns 0 bytes and
        // still succeeds.
        const std::size_t count = std::min<std::size_t>(bytes, open.bytes.size() - open.position);
        std::memcpy(buffer, open.bytes.data() + open.position, count);
        open.position += count;
        *bytes_read = static_cast<std::uint32_t>(count);
        call.size = static_cast<std::uint32_t>(count);
        call.result = 1;
    }
    const std::int32_t result = call.result;
    calls_.push_back(std::move(call));
    return result;
}

std::int32_t Multimedia::close_handle(void* object) {
    // erase returns how many entries it removed, so an unknown or already closed handle gives 0.
    const bool closed = files_.erase(word(object)) != 0;
    if (!closed) problem("CloseHandle of a handle that names no open file");
    calls_.push_back({.operation = "CloseHandle", .address = word(object), .result = closed ? 1 : 0});
    return closed ? 1 : 0;
}

void* Multimedia::global_alloc(std::uint32_t flags, std::uint32_t bytes) {
    void* block = nullptr;
    // Non-fixed flags are reported. A size above MAX_BLOCK returns null without a problem being
    // reported.
    if (flags != GMEM_FIXED) {
        problem("GlobalAlloc with flags " + std::to_string(flags) + ": the stand-in gives fixed memory only");
    } else if (bytes <= MAX_BLOCK) {
        // Filled with a pattern, as fresh memory holds whatever it held: a library must not rely on zeros.
        auto memory = std::make_unique<std::vector<std::uint8_t>>(std::max<std::uint32_t>(bytes, 1), 0xCD);
        block = memory->data();
        blocks_[reinterpret_cast<std::uintptr_t>(block)] = std::move(memory);
    }
    calls_.push_back({.operation = "GlobalAlloc",
                      .address = word(block),
                      .size = bytes,
                      .flags = flags,
                      .result = static_cast<std::int32_t>(word(block))});
    return block;
}

void* Multimedia::global_free(void* memory) {
    void* result = nullptr;
    // Freeing null succeeds and does nothing; freeing an unknown address returns that address, the
    // failure value.
    if (memory != nullptr) {
        auto found = blocks_.find(reinterpret_cast<std::uintptr_t>(memory));
        if (found == blocks_.end()) {
            problem("GlobalFree of memory that GlobalAlloc did not give");
            result = memory;
        } else {
            if (playing_block_ == found->first)
                problem("GlobalFree of the memory PlaySoundA is still playing from");
            blocks_.erase(found);
        }
    }
    calls_.push_back({.operation = "GlobalFree",
                      .address = word(memory),
                      .result = static_cast<std::int32_t>(word(result))});
    return result;
}

std::optional<std::uintptr_t> Multimedia::block_holding(const void* address, std::size_t length) const {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    // upper_bound finds the first block starting above the address, and stepping back gives the
    // block at or below it. For example, with a block at 0x1000 of size 0x100, address 0x10F0 with
    // length 0x10 fits, while length 0x11 does not.
    auto found = blocks_.upper_bound(at);
    if (found == blocks_.begin()) return std::nullopt;
    --found;
    const std::size_t offset = at - found->first;
    const std::size_t size = found->second->size();
    if (offset > size || length > size - offset) return std::nullopt;
    return found->first;
}

std::int32_t Multimedia::play_sound(const char* sound, void* module, std::uint32_t flags) {
    MultimediaCall call{.operation = "PlaySoundA", .address = word(sound), .flags = flags};
    // Only reported: the call goes on as if no module had been given.
    if (module != nullptr) problem("PlaySoundA with a module: the stand-in plays no resources");
    if (sound == nullptr) {
        // Stops whatever plays.
        playing_.reset();
        playing_block_ = 0;
        call.result = 1;
    } else if ((flags & SND_MEMORY) != 0) {
        // Eight bytes are enough for the RIFF tag and the size field that follows it.
        const std::optional<std::uintptr_t> block = block_holding(sound, 8);
        if (!block) {
            problem("PlaySoundA from memory that no GlobalAlloc block holds");
        } else {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(sound);
            std::uint32_t riff_size;
            // Read in host byte order through memcpy, since the field need not be aligned.
            std::memcpy(&riff_size, bytes + 4, 4);
            // The RIFF size excludes the tag and the size field itself, so the sound spans
            // riff_size + 8 bytes.
            const std::size_t total = std::size_t{riff_size} + 8;
            if (riff_size > MAX_BLOCK || !block_holding(sound, total)) {
                problem(
                    "PlaySoundA from memory: the sound's RIFF header claims more bytes than its block holds");
            } else {
                call.data.assign(bytes, bytes + total);
                // Something that is not a WAV, or no sound card, leaves the result at 0 without
                // reporting a problem; the bytes are still recorded in the call.
                if (is_wav(bytes, total) && sound_card_) {
                    playing_ = call.data;
                    playing_block_ = *block;
                    call.result = 1;
                }
            }
        }
    } else if (!readable_path(sound)) {
        problem("PlaySoundA: the name (" + hex_address(sound) +
                ") is no text in memory the library may hand over");
    } else {
        call.path.assign(sound, strnlen(sound, 260));
        std::string why;
        if (auto bytes = read_in_folder(call.path, why);
            bytes && is_wav(bytes->data(), bytes->size()) && sound_card_) {
            playing_ = std::move(*bytes);
            playing_block_ = 0;
            call.result = 1;
        }
    }
    const std::int32_t result = call.result;
    calls_.push_back(std::move(call));
    return result;
}

std::unique_ptr<PeImage> open_sound_library(const std::string& path) {
    // The binder is static, so it outlives the image that refers to it.
    static const SoundLibraryImports imports;
    return open_pe_image(path, {.library = true, .imports = &imports});
}

std::unique_ptr<PeImage> open_gau_with_sound_library(const std::string& path, const PeImage& library) {
    // The binder is local, so it serves only the import binding done during open_pe_image.
    const ImportsWithSoundLibrary imports(library);
    return open_pe_image(path, {.imports = &imports});
}

SoundLibrary::Functions sound_functions(const PeImage& library) {
    // Throws on a missing ordinal, so every returned function pointer is non-null.
    auto function = [&](std::uint16_t ordinal) {
        void* address = library.find_export(ordinal);
        if (address == nullptr)
            throw std::runtime_error(library.path() + ": exports no ordinal " + std::to_string(ordinal));
        return address;
    };
    return {
        .load = reinterpret_cast<decltype(SoundLibrary::Functions::load)>(function(SOUND_LOAD_ORDINAL)),
        .play = reinterpret_cast<decltype(SoundLibrary::Functions::play)>(function(SOUND_PLAY_ORDINAL)),
        .release =
            reinterpret_cast<decltype(SoundLibrary::Functions::release)>(function(SOUND_RELEASE_ORDINAL)),
    };
}

}  // namespace standin
