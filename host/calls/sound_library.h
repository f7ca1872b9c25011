// The host stand-in's FSSound.dll: the three functions the modules import by ordinal, answering with
// results a test scripts and logging every call with its arguments. It plays nothing aloud; it forwards the
// calls to a real library, or reads the sound files from the simulator's folder when given one.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/boundary.h"

namespace standin {

// The ordinals the modules import.
enum SoundOrdinal : std::uint16_t {
    SOUND_LOAD_ORDINAL = 1,
    SOUND_PLAY_ORDINAL = 7,
    SOUND_RELEASE_ORDINAL = 14,
};

// One call a module made into the library.
struct SoundCall {
    std::string operation;         // "sound_load", "sound_play" or "sound_release"
    std::uint32_t handle_address;  // load and release: the address of the caller's handle; play: 0
    std::int32_t handle;           // play: the handle passed; load: the handle written, or the one left there
                                   // when the load failed; release: the handle found at the address
    std::int32_t second_word;      // play: the second argument; load and release: 0
    std::string path;              // load: the file the module named; otherwise empty
    std::int32_t result;           // what the call returned
    // With the simulator's folder: a load, the file and what it holds ("/sim/Sound/x.wav, 45 ms of ...") or
    // why it cannot be played; a play that fails, why.
    std::string note;
};

class SoundLibrary {
  public:
    // The three functions of a real library (a loaded FSSound.dll), as a module calls them.
    struct Functions {
        std::int32_t(GAUGE_CALL* load)(std::int32_t* handle, const char* path);
        std::int32_t(GAUGE_CALL* play)(std::int32_t handle, std::int32_t second_word);
        std::int32_t(GAUGE_CALL* release)(std::int32_t* handle);
    };
    // From now on the calls go on to that library, which answers them instead of the script; they are still
    // logged.
    void forward_to(const Functions& functions) { forward_ = functions; }

    // From now on a load finds the file its path names in the simulator's folder (see sound_file.h) and
    // succeeds only for a sound that plays; a play succeeds for a handle such a load gave out. Nothing is
    // scripted then.
    void read_files_in(std::filesystem::path folder) { folder_ = std::move(folder); }

    // Results for the next calls, queued behind those scripted before; once a queue is used up, the
    // defaults answer. A load that returns 1 writes a fresh non-zero handle; any other result leaves the
    // caller's handle as it is.
    void script_load(std::initializer_list<std::int32_t> results) {
        load_results_.insert(load_results_.end(), results);
    }
    void script_play(std::initializer_list<std::int32_t> results) {
        play_results_.insert(play_results_.end(), results);
    }
    void set_default_load_result(std::int32_t result) { default_load_ = result; }
    void set_default_play_result(std::int32_t result) { default_play_ = result; }
    // Whether every scripted result has been used.
    bool script_used_up() const { return load_results_.empty() && play_results_.empty(); }

    const std::vector<SoundCall>& calls() const { return calls_; }
    std::vector<std::string> operations() const;
    void clear_calls() { calls_.clear(); }

    // A handle that a load returning 1 wrote and that no release has named since.
    bool is_loaded(std::int32_t handle) const { return loaded_.contains(handle); }

    // The library's side of the three functions. A null handle address is logged as 0 and not followed.
    std::int32_t load(std::int32_t* handle, const char* path);
    std::int32_t play(std::int32_t handle, std::int32_t second_word);
    std::int32_t release(std::int32_t* handle);

  private:
    std::deque<std::int32_t> load_results_;
    std::deque<std::int32_t> play_results_;
    std::int32_t default_load_ = 1;
    std::int32_t default_play_ = 1;
    std::int32_t next_handle_ = 0x50D00001;
    std::set<std::int32_t> loaded_;
    std::vector<SoundCall> calls_;
    std::optional<Functions> forward_;
    std::optional<std::filesystem::path> folder_;
    std::map<std::int32_t, std::string> files_;  // with a folder: the handles loaded, and their files
};

// The library's function of this ordinal as a module calls it (stdcall, through the active host's
// library), or null for an ordinal the library does not have.
void* sound_library_export(std::uint16_t ordinal);

}  // namespace standin
