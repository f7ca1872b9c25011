/*
 * Stands in for the sound library that modules import, and records each call. Which member is set
 * picks how SoundLibrary answers: forward_ passes the call on, folder_ finds and checks real WAV
 * files and hands out handles, and otherwise queued results or a default are returned. Every call
 * is appended to calls_ in the order it came. The free functions below are what module code binds
 * to: each enters the host, checks the module's pointers with module_room, calls the active host's
 * SoundLibrary, turns exceptions into problems with result 0, and leaves to module code.
 */
#include "host/calls/sound_library.h"

#include <cstring>
#include <exception>

#include "framework/imports.h"
#include "host/calls/import_host.h"
#include "host/calls/sound_file.h"
#include "host/image/memory_map.h"
#include "host/isolation/cpu_state.h"

namespace standin {
namespace {

// Keeps the low 32 bits of the address for the call record.
std::uint32_t address_of(const void* pointer) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// Takes the next queued result; once the queue is empty, every call gets the fallback.
std::int32_t next_result(std::deque<std::int32_t>& queue, std::int32_t fallback) {
    if (queue.empty()) return fallback;
    const std::int32_t result = queue.front();
    queue.pop_front();
    return result;
}

}  // namespace

std::vector<std::string> SoundLibrary::operations() const {
    std::vector<std::string> names;
    // Only the operation names, in call order, such as {"sound_load", "sound_play"}.
    for (const SoundCall& call : calls_) names.push_back(call.operation);
    return names;
}

std::int32_t SoundLibrary::load(std::int32_t* handle, const char* path) {
    // Windows paths are at most 260 characters; a longer run is no path the modules would give.
    constexpr std::size_t max_path = 260;
    std::int32_t result = 0;
    std::string note;
    // forward_ is checked first, so when it is set it wins over folder_ and the queued results.
    if (forward_) {
        result = forward_->load(handle, path);
    } else if (folder_) {
        std::filesystem::path found;
        // At most 260 bytes are read, so a path with no terminator within them is cut there.
        const std::string named = path != nullptr ? std::string(path, strnlen(path, max_path)) : "";
        if (path == nullptr) {
            note = "no path given";
        } else if (auto sound = load_sound_file(*folder_, named, found, note)) {
            result = 1;
            note = found.string() + ", " + sound->describe();
            // A load with a null handle address can still succeed with result 1, but no handle is
            // handed out or kept.
            if (handle != nullptr) {
                *handle = next_handle_++;
                files_[*handle] = found.string();
            }
        }
    } else {
        // Here a handle is handed out only for result 1; any other queued value leaves *handle as
        // it was.
        result = next_result(load_results_, default_load_);
        if (result == 1 && handle != nullptr) *handle = next_handle_++;
    }
    // loaded_ keeps handles from every mode, forwarded ones included, until they are released.
    if (result == 1 && handle != nullptr) loaded_.insert(*handle);
    calls_.push_back({
        .operation = "sound_load",
        .handle_address = address_of(handle),
        .handle = handle != nullptr ? *handle : 0,
        .second_word = 0,
        .path = path != nullptr ? std::string(path, strnlen(path, max_path)) : std::string(),
        .result = result,
        .note = std::move(note),
    });
    return result;
}

std::int32_t SoundLibrary::play(std::int32_t handle, std::int32_t second_word) {
    std::int32_t result = 0;
    std::string note;
    if (forward_) {
        result = forward_->play(handle, second_word);
    } else if (folder_) {
        // Only handles that a successful load handed out, and that release has not removed, play;
        // second_word is only recorded.
        result = files_.contains(handle) ? 1 : 0;
        if (result == 0) note = "no sound is loaded under the handle it gave";
    } else {
        result = next_result(play_results_, default_play_);
    }
    calls_.push_back({
        .operation = "sound_play",
        .handle_address = 0,
        .handle = handle,
        .second_word = second_word,
        .result = result,
        .note = std::move(note),
    });
    return result;
}

std::int32_t SoundLibrary::release(std::int32_t* handle) {
    // The handle is read before forwarding, so the erase and the record use its value from before
    // the call; a null address erases handle 0's entries.
    const std::int32_t released = handle != nullptr ? *handle : 0;
    loaded_.erase(released);
    files_.erase(released);
    // Unless forwarding, release returns 1 whether or not the handle was loaded.
    const std::int32_t result = forward_ ? forward_->release(handle) : 1;
    calls_.push_back({
        .operation = "sound_release",
        .handle_address = address_of(handle),
        .handle = released,
        .second_word = 0,
        .result = result,
    });
    return result;
}

void* sound_library_export(std::uint16_t ordinal) {
    // Maps the ordinals a .gau imports to the three entry points; any other ordinal gives null.
    switch (ordinal) {
        case SOUND_LOAD_ORDINAL:
            return reinterpret_cast<void*>(&sound_load);
        case SOUND_PLAY_ORDINAL:
            return reinterpret_cast<void*>(&sound_play);
        case SOUND_RELEASE_ORDINAL:
            return reinterpret_cast<void*>(&sound_release);
        default:
            return nullptr;
    }
}

}  // namespace standin

// The library's three functions as a module calls them: the names framework/imports.h gives them in the
// Linux build, and what the loader binds a .gau's ordinals to. Windows code keeps the stack only 4-byte
// aligned; the host's own code expects more. Nothing may unwind into the module's frames, which carry no
// unwind information: a failure becomes a host problem and the result 0.
#define SOUND_ENTRY GAUGE_CALL HOST_ENTRY_REALIGN

using standin::import_host;
using standin::ImportHost;

namespace {

// Whether module code may use the bytes (see ImportHost::module_room).
bool usable(ImportHost& host, const void* address, std::size_t size, unsigned access) {
    // True when, from the address on, the module may use at least `size` bytes with the access
    // asked.
    return host.module_room(address, access) >= size;
}

// The path a module names, when it is a text in memory the module may read; Windows paths are at most 260
// characters.
const char* checked_path(ImportHost& host, const char* path) {
    constexpr std::size_t max_path = 260;
    if (path == nullptr) return path;
    // Refused when the module may read none of the path's bytes, or when fewer than 261 bytes are
    // readable and no terminator lies within them. With more readable bytes the path passes, and
    // SoundLibrary::load reads at most 260 of them.
    const std::size_t readable = host.module_room(path, standin::ACCESS_READ);
    if (readable == 0 ||
        (strnlen(path, std::min(readable, max_path + 1)) == readable && readable <= max_path)) {
        host.problem("sound_load: the path (" + standin::hex_address(path) +
                     ") is no text in the module's memory");
        return nullptr;
    }
    return path;
}

std::int32_t load(std::int32_t* handle, const char* path) {
    // Made before any host work and ended when this function returns, so it also covers the
    // exception handler.
    const standin::HostEntryScope scope;
    ImportHost& host = import_host();
    try {
        // A null handle address is reported, but the load still goes ahead with no handle to
        // write.
        if (handle == nullptr) host.problem("sound_load with a null handle address");
        if (handle != nullptr &&
            !usable(host, handle, sizeof *handle, standin::ACCESS_READ | standin::ACCESS_WRITE)) {
            host.problem("sound_load: the handle address (" + standin::hex_address(handle) +
                         ") is not memory the module may write");
            // The library then sees a null handle and writes nothing into memory the module may
            // not write.
            handle = nullptr;
        }
        // The path is checked within this call; an unreadable path reaches the library as null,
        // the same as no path at all.
        return host.sound().load(handle, checked_path(host, path));
    } catch (const std::exception& error) {
        host.problem(std::string("sound_load: ") + error.what());
        return 0;
    }
}

std::int32_t play(std::int32_t handle, std::int32_t second_word) {
    const standin::HostEntryScope scope;
    ImportHost& host = import_host();
    try {
        // The handle and second_word are plain values, so none of the module's memory needs
        // checking.
        return host.sound().play(handle, second_word);
    } catch (const std::exception& error) {
        host.problem(std::string("sound_play: ") + error.what());
        return 0;
    }
}

std::int32_t release(std::int32_t* handle) {
    const standin::HostEntryScope scope;
    ImportHost& host = import_host();
    try {
        if (handle == nullptr) host.problem("sound_release with a null handle address");
        // Release only reads the handle, so read access is enough here, unlike load, which also
        // needs write access.
        if (handle != nullptr && !usable(host, handle, sizeof *handle, standin::ACCESS_READ)) {
            host.problem("sound_release: the handle address (" + standin::hex_address(handle) +
                         ") is not memory the module may read");
            handle = nullptr;
        }
        return host.sound().release(handle);
    } catch (const std::exception& error) {
        host.problem(std::string("sound_release: ") + error.what());
        return 0;
    }
}

}  // namespace

std::int32_t SOUND_ENTRY sound_load(std::int32_t* handle, const char* path) {
    // The inner function, with its scope and exception handler, has finished before
    // leave_to_module_code runs.
    const std::int32_t result = load(handle, path);
    standin::leave_to_module_code();
    return result;
}

std::int32_t SOUND_ENTRY sound_play(std::int32_t handle, std::int32_t second_word) {
    const std::int32_t result = play(handle, second_word);
    standin::leave_to_module_code();
    return result;
}

std::int32_t SOUND_ENTRY sound_release(std::int32_t* handle) {
    const std::int32_t result = release(handle);
    standin::leave_to_module_code();
    return result;
}
