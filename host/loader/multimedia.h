// The Windows services a sound library (FSSound.dll) calls, as the host stand-in offers them to it:
// KERNEL32's file and memory functions and WINMM's PlaySoundA. Files are opened in a folder that stands for
// the simulator's main folder (where Windows resolves the library's relative paths); every call is logged
// with what it was given, a sound played from memory with its bytes. Nothing is played aloud.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/calls/sound_library.h"
#include "host/loader/pe_image.h"

namespace standin {

// PlaySoundA's flags as the stand-in reads them.
enum PlaySoundFlag : std::uint32_t {
    SND_ASYNC = 0x1,
    SND_NODEFAULT = 0x2,
    SND_MEMORY = 0x4,
};

// One call into the stand-in's Windows services.
struct MultimediaCall {
    std::string operation;  // "CreateFileA", "GetFileSize", "ReadFile", "CloseHandle", "GlobalAlloc",
                            // "GlobalFree" or "PlaySoundA"
    std::string path;       // CreateFileA, and PlaySoundA of a file: the name given
    std::vector<std::uint8_t>
        data;                   // PlaySoundA from memory: the sound's bytes, as its RIFF header sizes them
    std::uint32_t address = 0;  // GlobalAlloc: the block given; GlobalFree and PlaySoundA: the pointer passed
    std::uint32_t size = 0;     // GlobalAlloc: bytes asked for; ReadFile: bytes read
    std::uint32_t flags = 0;    // PlaySoundA: its flags
    std::int32_t result = 0;    // what the call returned (handles and pointers as words)
};

class Multimedia {
  public:
    // Sets itself as the services that sound libraries call from now on, until it goes.
    explicit Multimedia(std::string folder);
    ~Multimedia();
    Multimedia(const Multimedia&) = delete;
    Multimedia& operator=(const Multimedia&) = delete;

    const std::vector<MultimediaCall>& calls() const { return calls_; }
    std::vector<std::string> operations() const;
    // The calls of one operation, in order.
    std::vector<MultimediaCall> calls_of(std::string_view operation) const;
    void clear_calls() { calls_.clear(); }
    // What a library did that Windows would not allow or that the stand-in cannot follow.
    const std::vector<std::string>& problems() const { return problems_; }

    // Whether PlaySoundA plays what it is given (as a machine with a sound card does) or fails.
    void set_sound_card(bool present) { sound_card_ = present; }
    // The bytes of the sound started last and not stopped since, if any.
    const std::optional<std::vector<std::uint8_t>>& playing() const { return playing_; }
    // GlobalAlloc blocks not freed yet, and open file handles.
    std::size_t blocks_in_use() const { return blocks_.size(); }
    std::size_t files_open() const { return files_.size(); }

    // The stand-in's function of KERNEL32.dll or WINMM.dll by this name, or null.
    static void* import(std::string_view dll, std::string_view name);

    // The calls' side; each logs itself.
    void* create_file(const char* name, std::uint32_t access, std::uint32_t disposition);
    std::uint32_t file_size(void* file, std::uint32_t* size_high);
    std::int32_t read_file(void* file, void* buffer, std::uint32_t bytes, std::uint32_t* bytes_read);
    std::int32_t close_handle(void* object);
    void* global_alloc(std::uint32_t flags, std::uint32_t bytes);
    void* global_free(void* memory);
    std::int32_t play_sound(const char* sound, void* module, std::uint32_t flags);
    void problem(std::string text) { problems_.push_back(std::move(text)); }

  private:
    struct OpenFile {
        std::vector<std::uint8_t> bytes;
        std::size_t position = 0;
    };
    // The start of the GlobalAlloc block holding [address, address + length), if one does.
    std::optional<std::uintptr_t> block_holding(const void* address, std::size_t length) const;
    std::optional<std::vector<std::uint8_t>> read_in_folder(std::string_view windows_path, std::string& why);

    std::string folder_;
    std::vector<MultimediaCall> calls_;
    std::vector<std::string> problems_;
    bool sound_card_ = true;
    std::optional<std::vector<std::uint8_t>> playing_;
    std::uintptr_t playing_block_ = 0;  // the block PlaySoundA plays from, or 0
    std::map<std::uint32_t, OpenFile> files_;
    std::uint32_t next_file_ = 0x0F11E001;
    std::map<std::uintptr_t, std::unique_ptr<std::vector<std::uint8_t>>> blocks_;
};

// A sound library (FSSound.dll) loaded by the stand-in's PE loader, its imports bound to the Windows services
// above and nothing else. Throws std::runtime_error naming what is wrong.
std::unique_ptr<PeImage> open_sound_library(const std::string& path);

// A .gau whose FSSound.dll imports bind to the functions the loaded library exports under those ordinals,
// as Windows binds them; its other imports bind as usual.
std::unique_ptr<PeImage> open_gau_with_sound_library(const std::string& path, const PeImage& library);

// The library's ordinals 1, 7 and 14, for the host's SoundLibrary to forward to (as the Linux build of a
// module reaches FSSound.dll). Throws std::runtime_error when the library lacks one.
SoundLibrary::Functions sound_functions(const PeImage& library);

}  // namespace standin
