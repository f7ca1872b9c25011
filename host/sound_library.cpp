#include "sound_library.h"

#include <cstring>
#include <exception>

#include "framework/boundary.h"
#include "host.h"
#include "module_call.h"

namespace standin {
namespace {

std::uint32_t address_of(const void* pointer) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

std::int32_t next_result(std::deque<std::int32_t>& queue, std::int32_t fallback) {
    if (queue.empty()) return fallback;
    const std::int32_t result = queue.front();
    queue.pop_front();
    return result;
}

// Windows code keeps the stack only 4-byte aligned; the host's own code expects more.
#define SOUND_ENTRY GAUGE_CALL __attribute__((force_align_arg_pointer))

// What module code hands over must be memory it may use (Host::module_room); a caller that is no module
// code run by the host (a test calling an export itself) is trusted with its own memory.
bool usable(Host& host, const void* address, std::size_t size, unsigned access) {
    return !in_module_call() || host.module_may_use(address, size, access);
}

// The path a module names, when it is a text in memory the module may read; Windows paths are at most 260
// characters.
const char* checked_path(Host& host, const char* path) {
    constexpr std::size_t max_path = 260;
    if (path == nullptr || !in_module_call()) return path;
    const std::size_t readable = host.module_room(path, ACCESS_READ);
    if (readable == 0 ||
        (strnlen(path, std::min(readable, max_path + 1)) == readable && readable <= max_path)) {
        host.problem("sound_load: the path (" + hex_address(path) + ") is no text in the module's memory");
        return nullptr;
    }
    return path;
}

// The entry points a module calls. Nothing may unwind into the module's frames, which carry no unwind
// information: a failure becomes a host problem and the result 0.
std::int32_t sound_load_entry_work(std::int32_t* handle, const char* path) {
    Host& host = Host::active();
    try {
        if (handle == nullptr) host.problem("sound_load with a null handle address");
        if (handle != nullptr && !usable(host, handle, sizeof *handle, ACCESS_READ | ACCESS_WRITE)) {
            host.problem("sound_load: the handle address (" + hex_address(handle) +
                         ") is not memory the module may write");
            handle = nullptr;
        }
        return host.sound().load(handle, checked_path(host, path));
    } catch (const std::exception& error) {
        host.problem(std::string("sound_load: ") + error.what());
        return 0;
    }
}

std::int32_t sound_play_entry_work(std::int32_t handle, std::int32_t second_word) {
    Host& host = Host::active();
    try {
        return host.sound().play(handle, second_word);
    } catch (const std::exception& error) {
        host.problem(std::string("sound_play: ") + error.what());
        return 0;
    }
}

std::int32_t sound_release_entry_work(std::int32_t* handle) {
    Host& host = Host::active();
    try {
        if (handle == nullptr) host.problem("sound_release with a null handle address");
        if (handle != nullptr && !usable(host, handle, sizeof *handle, ACCESS_READ)) {
            host.problem("sound_release: the handle address (" + hex_address(handle) +
                         ") is not memory the module may read");
            handle = nullptr;
        }
        return host.sound().release(handle);
    } catch (const std::exception& error) {
        host.problem(std::string("sound_release: ") + error.what());
        return 0;
    }
}

std::int32_t SOUND_ENTRY sound_load_entry(std::int32_t* handle, const char* path) {
    settle_after_module_code();
    const std::int32_t result = sound_load_entry_work(handle, path);
    leave_to_module_code();
    return result;
}

std::int32_t SOUND_ENTRY sound_play_entry(std::int32_t handle, std::int32_t second_word) {
    settle_after_module_code();
    const std::int32_t result = sound_play_entry_work(handle, second_word);
    leave_to_module_code();
    return result;
}

std::int32_t SOUND_ENTRY sound_release_entry(std::int32_t* handle) {
    settle_after_module_code();
    const std::int32_t result = sound_release_entry_work(handle);
    leave_to_module_code();
    return result;
}

}  // namespace

std::vector<std::string> SoundLibrary::operations() const {
    std::vector<std::string> names;
    for (const SoundCall& call : calls_) names.push_back(call.operation);
    return names;
}

std::int32_t SoundLibrary::load(std::int32_t* handle, const char* path) {
    // Windows paths are at most 260 characters; a longer run is no path the modules would give.
    constexpr std::size_t max_path = 260;
    const std::int32_t result = next_result(load_results_, default_load_);
    if (result == 1 && handle != nullptr) {
        *handle = next_handle_++;
        loaded_.insert(*handle);
    }
    calls_.push_back({
        .operation = "sound_load",
        .handle_address = address_of(handle),
        .handle = handle != nullptr ? *handle : 0,
        .second_word = 0,
        .path = path != nullptr ? std::string(path, strnlen(path, max_path)) : std::string(),
        .result = result,
    });
    return result;
}

std::int32_t SoundLibrary::play(std::int32_t handle, std::int32_t second_word) {
    const std::int32_t result = next_result(play_results_, default_play_);
    calls_.push_back({
        .operation = "sound_play",
        .handle_address = 0,
        .handle = handle,
        .second_word = second_word,
        .result = result,
    });
    return result;
}

std::int32_t SoundLibrary::release(std::int32_t* handle) {
    const std::int32_t released = handle != nullptr ? *handle : 0;
    loaded_.erase(released);
    calls_.push_back({
        .operation = "sound_release",
        .handle_address = address_of(handle),
        .handle = released,
        .second_word = 0,
        .result = 1,
    });
    return 1;
}

void* sound_library_export(std::uint16_t ordinal) {
    switch (ordinal) {
        case SOUND_LOAD_ORDINAL:
            return reinterpret_cast<void*>(&sound_load_entry);
        case SOUND_PLAY_ORDINAL:
            return reinterpret_cast<void*>(&sound_play_entry);
        case SOUND_RELEASE_ORDINAL:
            return reinterpret_cast<void*>(&sound_release_entry);
        default:
            return nullptr;
    }
}

}  // namespace standin
