// A sound file as the simulator's sound library finds and plays it: a path of the simulator's
// ("Sound\K80tinytog.wav") names a file in the simulator's main folder as Windows would find it (either
// slash, any case, never outside the folder), and the file plays when it is a WAV file of plain PCM samples,
// the kind the Windows multimedia functions play on any machine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace standin {

// The file a path of the simulator's names under `folder`, or nothing when there is none or the path would
// leave the folder (an absolute path, "..", a drive letter).
std::optional<std::filesystem::path> simulator_file(const std::filesystem::path& folder,
                                                    const std::string& path);

// What a sound file holds.
struct WaveSound {
    int channels = 0;
    std::uint32_t sample_rate = 0;  // samples a second
    int bits = 0;                   // a sample of one channel: 8 or 16
    std::uint32_t data_bytes = 0;   // the samples
    double seconds() const { return data_bytes / double(sample_rate * channels * (bits / 8)); }
    // "45 ms of 16-bit mono PCM at 22050 Hz"
    std::string describe() const;
};

// The sound in the bytes of a WAV file, or nothing; `why` then says what keeps it from playing.
std::optional<WaveSound> read_wave(std::span<const std::uint8_t> bytes, std::string& why);

// A larger file is no click sound, and is not read.
inline constexpr std::uintmax_t MAX_SOUND_FILE_SIZE = 16u << 20;

// Finds the file the simulator's path names under `folder` and reads its sound; nothing, with `why` set to a
// sentence's end ("there is no file Sound\x.wav in /sim", "/sim/Sound/x.wav is not a WAV file: ..."), when
// it cannot be played.
std::optional<WaveSound> load_sound_file(const std::filesystem::path& folder, const std::string& path,
                                         std::filesystem::path& found, std::string& why);

}  // namespace standin
