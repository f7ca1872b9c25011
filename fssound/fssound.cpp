// FSSound.dll of our own, for simulators that have none: the three functions the DME panel imports by
// ordinal (cmake/fssound.def: 1 load, 7 play, 14 release), nothing more. A loaded sound is the WAV file read
// into memory once; playing hands that memory to the multimedia API every Windows since 95 has
// (PlaySoundA, asynchronously). Its only imports are that function and KERNEL32's file and memory calls.
//
// Where the contract leaves things to the library:
// - The handle is a slot number with a serial above it, so that a stale or foreign value names no sound.
// - A relative path is opened as Windows opens it, from the simulator's current folder: its main folder,
//   where Sound\ lies.
// - The second word of a play is not read; every play plays the sound once. A play cuts off whatever this
//   library was playing: PlaySoundA plays one sound at a time.
// - Loading into a handle that still names a loaded sound releases that sound first (a gauge reloads after
//   a failed play without releasing).
#include <cstdint>

#include "framework/boundary.h"

// The Win32 functions the library calls, as KERNEL32.dll and WINMM.dll export them (stdcall).
extern "C" {
__declspec(dllimport) void* GAUGE_CALL
    CreateFileA(const char* name, std::uint32_t access, std::uint32_t share, void* security,
                std::uint32_t disposition, std::uint32_t attributes, void* template_file);
__declspec(dllimport) std::uint32_t GAUGE_CALL GetFileSize(void* file, std::uint32_t* size_high);
__declspec(dllimport) std::int32_t GAUGE_CALL
    ReadFile(void* file, void* buffer, std::uint32_t bytes, std::uint32_t* bytes_read, void* overlapped);
__declspec(dllimport) std::int32_t GAUGE_CALL CloseHandle(void* object);
__declspec(dllimport) void* GAUGE_CALL GlobalAlloc(std::uint32_t flags, std::uint32_t bytes);
__declspec(dllimport) void* GAUGE_CALL GlobalFree(void* memory);
__declspec(dllimport) std::int32_t GAUGE_CALL
    PlaySoundA(const char* sound, void* module, std::uint32_t flags);
}

namespace {

constexpr std::uint32_t GENERIC_READ = 0x80000000;
constexpr std::uint32_t FILE_SHARE_READ = 0x1;
constexpr std::uint32_t OPEN_EXISTING = 3;
constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr std::uint32_t INVALID_FILE_SIZE = 0xFFFFFFFF;
void* const INVALID_HANDLE_VALUE = reinterpret_cast<void*>(-1);
constexpr std::uint32_t GMEM_FIXED = 0x0;
constexpr std::uint32_t SND_ASYNC = 0x1;
constexpr std::uint32_t SND_NODEFAULT = 0x2;
constexpr std::uint32_t SND_MEMORY = 0x4;

// Sounds loaded at once, across every gauge that uses the library; a panel with both DME heads and both
// audio switches holds four.
constexpr std::uint32_t MAX_SOUNDS = 32;
// The largest file taken: a click is a few kilobytes; anything near this is no switch sound.
constexpr std::uint32_t MAX_FILE_BYTES = 4u << 20;
// The smallest: a RIFF header, a "fmt " chunk and a "data" chunk header.
constexpr std::uint32_t MIN_FILE_BYTES = 44;

struct LoadedSound {
    std::uint8_t* data;  // the whole file, from GlobalAlloc; null while the slot is free
    std::uint32_t serial;
};

constinit LoadedSound sounds[MAX_SOUNDS] = {};
constinit std::uint32_t next_serial = 1;
// The memory PlaySoundA is playing from, if it is ours; it must stop before that memory is freed.
constinit const std::uint8_t* playing = nullptr;

// A handle: the slot in the low byte, the slot's serial above it; never 0.
std::int32_t handle_of(std::uint32_t slot) {
    return static_cast<std::int32_t>(sounds[slot].serial << 8 | (slot + 1));
}

LoadedSound* sound_of(std::int32_t handle) {
    const auto slot = (static_cast<std::uint32_t>(handle) & 0xFF) - 1;
    if (slot >= MAX_SOUNDS || sounds[slot].data == nullptr || handle_of(slot) != handle) return nullptr;
    return &sounds[slot];
}

void free_sound(LoadedSound& sound) {
    if (sound.data == playing) {
        PlaySoundA(nullptr, nullptr, 0);  // stops the sound
        playing = nullptr;
    }
    GlobalFree(sound.data);
    sound.data = nullptr;
}

bool starts_as_wav(const std::uint8_t* data) {
    auto is = [&](std::uint32_t at, const char* tag) {
        return data[at] == tag[0] && data[at + 1] == tag[1] && data[at + 2] == tag[2] &&
               data[at + 3] == tag[3];
    };
    return is(0, "RIFF") && is(8, "WAVE");
}

// The whole file in memory from GlobalAlloc, or null; `bytes` gets its size.
std::uint8_t* read_whole_file(const char* path, std::uint32_t& bytes) {
    void* file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    bytes = GetFileSize(file, nullptr);
    std::uint8_t* data = nullptr;
    if (bytes != INVALID_FILE_SIZE && bytes >= MIN_FILE_BYTES && bytes <= MAX_FILE_BYTES)
        data = static_cast<std::uint8_t*>(GlobalAlloc(GMEM_FIXED, bytes));
    std::uint32_t read = 0;
    if (data != nullptr && (ReadFile(file, data, bytes, &read, nullptr) == 0 || read != bytes)) {
        GlobalFree(data);
        data = nullptr;
    }
    CloseHandle(file);
    return data;
}

}  // namespace

// Ordinal 1: reads the WAV file at `path` and writes its handle through `handle`. 1 when loaded; 0 when the
// file cannot be read, is no WAV file, or every slot is taken.
extern "C" std::int32_t GAUGE_CALL sound_load(std::int32_t* handle, const char* path) {
    if (handle == nullptr || path == nullptr) return 0;
    if (LoadedSound* previous = sound_of(*handle)) free_sound(*previous);
    std::uint32_t slot = 0;
    while (slot < MAX_SOUNDS && sounds[slot].data != nullptr) ++slot;
    if (slot == MAX_SOUNDS) return 0;
    std::uint32_t bytes = 0;
    std::uint8_t* data = read_whole_file(path, bytes);
    if (data == nullptr) return 0;
    if (!starts_as_wav(data)) {
        GlobalFree(data);
        return 0;
    }
    sounds[slot] = {.data = data, .serial = next_serial};
    next_serial = next_serial == 0xFFFFFF ? 1 : next_serial + 1;
    *handle = handle_of(slot);
    return 1;
}

// Ordinal 7: starts playing a loaded sound and returns at once. Non-zero when it plays; 0 for a handle that
// names no loaded sound, or when Windows cannot play it.
extern "C" std::int32_t GAUGE_CALL sound_play(std::int32_t handle, std::int32_t) {
    LoadedSound* sound = sound_of(handle);
    if (sound == nullptr) return 0;
    if (PlaySoundA(reinterpret_cast<const char*>(sound->data), nullptr,
                   SND_MEMORY | SND_ASYNC | SND_NODEFAULT) == 0)
        return 0;
    playing = sound->data;
    return 1;
}

// Ordinal 14: frees the sound whose handle is at `handle`, stopping it first if it is playing. Also safe
// after a failed load, when the handle names nothing: then it does nothing. The handle is left as it is.
extern "C" std::int32_t GAUGE_CALL sound_release(std::int32_t* handle) {
    if (handle == nullptr) return 0;
    LoadedSound* sound = sound_of(*handle);
    if (sound == nullptr) return 0;
    free_sound(*sound);
    return 1;
}

// The entry point: TRUE for every reason, and nothing else. A sound still loaded when the simulator ends
// goes with the process.
extern "C" int GAUGE_CALL DllEntryPoint(void*, std::uint32_t, void*) {
    return 1;
}
