/*
 * Finds a sound file by a path of the simulator's and checks that its bytes are a playable WAV.
 * load_sound_file runs the steps in order. parts_of rejects paths that would leave the folder, and
 * simulator_file walks the folder one part at a time, matching names without regard to case. The
 * file size is capped before any byte is read, and read_wave then parses the RIFF chunks into a
 * WaveSound. A step that fails leaves its reason in `why` and returns nothing.
 */
#include "host/calls/sound_file.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace standin {
namespace {

namespace fs = std::filesystem;

// The format code of uncompressed PCM in a WAV format chunk; any other code is refused.
constexpr std::uint16_t WAVE_FORMAT_PCM = 1;

std::string lower(std::string text) {
    // Works byte by byte through std::tolower, so only letters it knows in the current C locale
    // change case.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The parts of a relative path of the simulator's, or nothing for a path that would leave its folder.
std::optional<std::vector<std::string>> parts_of(const std::string& path) {
    std::string rest = path;
    // Either slash separates parts: "Sound\x.wav" and "Sound/x.wav" both give {"Sound", "x.wav"}.
    std::replace(rest.begin(), rest.end(), '\\', '/');
    if (rest.empty() || rest.front() == '/') return std::nullopt;
    std::vector<std::string> parts;
    std::stringstream split(rest);
    for (std::string part; std::getline(split, part, '/');) {
        // An empty part catches doubled slashes such as "Sound//x.wav"; a colon catches drive
        // letters such as "C:".
        if (part.empty() || part == "." || part == ".." || part.find(':') != std::string::npos)
            return std::nullopt;
        parts.push_back(part);
    }
    // A trailing slash names a folder, never a file.
    if (parts.empty() || rest.back() == '/') return std::nullopt;
    return parts;
}

// Reads `size` bytes little-endian: bytes 44 AC 00 00 give 0xAC44, which is 44100. The caller
// keeps at + size within the bytes.
std::uint32_t word(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value |= std::uint32_t{bytes[at + i]} << (8 * i);
    return value;
}

// Compares the four bytes at `at` with the first four characters of name; the caller makes sure
// four bytes are there.
bool tag(std::span<const std::uint8_t> bytes, std::size_t at, const char* name) {
    return std::equal(name, name + 4, bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

}  // namespace

std::optional<fs::path> simulator_file(const fs::path& folder, const std::string& path) {
    const auto parts = parts_of(path);
    if (!parts) return std::nullopt;
    fs::path found = folder;
    for (const std::string& part : *parts) {
        std::error_code error;
        std::optional<fs::path> next;
        // A folder that cannot be listed ends the loop as if nothing matched. The first entry
        // whose name matches the part without regard to case is taken, in the order the directory
        // lists them.
        for (auto entry = fs::directory_iterator(found, error); !error && entry != fs::directory_iterator();
             entry.increment(error))
            if (lower(entry->path().filename().string()) == lower(part)) {
                next = entry->path();
                break;
            }
        if (!next) return std::nullopt;
        found = *next;
    }
    std::error_code error;
    // The last part must be a regular file; a folder with the file's name counts as not found.
    if (!fs::is_regular_file(found, error)) return std::nullopt;
    return found;
}

std::string WaveSound::describe() const {
    std::ostringstream text;
    // Rounded to whole milliseconds: 1984 bytes of 16-bit mono at 22050 Hz are 0.04499 s, shown as
    // 45 ms. Any channel count but 1 is called stereo.
    text << std::lround(seconds() * 1000) << " ms of " << bits << "-bit "
         << (channels == 1 ? "mono" : "stereo") << " PCM at " << sample_rate << " Hz";
    return text.str();
}

std::optional<WaveSound> read_wave(std::span<const std::uint8_t> bytes, std::string& why) {
    if (bytes.size() < 12 || !tag(bytes, 0, "RIFF") || !tag(bytes, 8, "WAVE")) {
        why = "it is not a WAV file (no RIFF WAVE header)";
        return std::nullopt;
    }
    // The RIFF size counts the bytes after the first eight, so it plus 8 must fit in the file. The
    // 64-bit sum keeps a size near 4 GiB from wrapping, and bytes past the counted end are
    // allowed.
    if (std::uint64_t{word(bytes, 4, 4)} + 8 > bytes.size()) {
        why = "it is cut short: its header counts " + std::to_string(std::uint64_t{word(bytes, 4, 4)} + 8) +
              " bytes, the file has " + std::to_string(bytes.size());
        return std::nullopt;
    }
    std::optional<WaveSound> format;
    std::optional<std::uint32_t> data;
    // Chunks: a tag, a size, the bytes, padded to an even size; up to the samples, once the format is known.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint32_t size = word(bytes, at + 4, 4);
        // Compared against the bytes left rather than at + 8 + size, so the sum cannot wrap. It
        // also bounds the step below: at then grows to at most one past the end, and the loop
        // stops.
        if (size > bytes.size() - at - 8) {
            why = "it is cut short: a chunk counts " + std::to_string(size) + " bytes, the file holds " +
                  std::to_string(bytes.size() - at - 8) + " after it";
            return std::nullopt;
        }
        if (tag(bytes, at, "fmt ")) {
            if (size < 16) {
                why = "its format chunk has " + std::to_string(size) + " bytes, too few";
                return std::nullopt;
            }
            const std::uint32_t kind = word(bytes, at + 8, 2);
            if (kind != WAVE_FORMAT_PCM) {
                why = "its samples are in format " + std::to_string(kind) + ", not plain PCM (1)";
                return std::nullopt;
            }
            // Fields sit at fixed offsets from the chunk's tag: channels at 10, rate at 12, block
            // size at 20, bits at 22.
            format = WaveSound{
                .channels = static_cast<int>(word(bytes, at + 10, 2)),
                .sample_rate = word(bytes, at + 12, 4),
                .bits = static_cast<int>(word(bytes, at + 22, 2)),
            };
            const std::uint32_t block = word(bytes, at + 20, 2);
            // The block size must be one frame: 2 channels of 16 bits take 4 bytes, mono 8-bit
            // takes 1.
            if (format->channels < 1 || format->channels > 2 || (format->bits != 8 && format->bits != 16) ||
                format->sample_rate < 1000 || format->sample_rate > 192000 ||
                block != static_cast<std::uint32_t>(format->channels * format->bits / 8)) {
                why = "its format is no PCM a sound card plays: " + std::to_string(format->channels) +
                      " channels of " + std::to_string(format->bits) + " bits at " +
                      std::to_string(format->sample_rate) + " Hz, " + std::to_string(block) +
                      " bytes a frame";
                return std::nullopt;
            }
        } else if (tag(bytes, at, "data") && !data) {
            // Only the first data chunk counts; later ones are skipped like any other chunk.
            data = size;
            // A data chunk that comes before the format chunk is remembered, and the scan goes on
            // to find the format.
            if (format) break;  // what follows the samples is not read
        }
        // An odd chunk size is followed by one pad byte: a 17-byte chunk moves at by 8 + 17 + 1 =
        // 26.
        at += 8 + std::size_t{size} + (size % 2);
    }
    if (!format) {
        why = "it has no format chunk";
        return std::nullopt;
    }
    if (!data || *data == 0) {
        why = "it holds no samples";
        return std::nullopt;
    }
    format->data_bytes = *data;
    return format;
}

std::optional<WaveSound> load_sound_file(const fs::path& folder, const std::string& path, fs::path& found,
                                         std::string& why) {
    // Checked here as well, so a path that would leave the folder gets its own reason rather than
    // "there is no file".
    if (!parts_of(path)) {
        why = "\"" + path + "\" is not a path inside the simulator's folder";
        return std::nullopt;
    }
    const auto file = simulator_file(folder, path);
    if (!file) {
        why = "there is no file " + path + " in " + folder.string();
        return std::nullopt;
    }
    found = *file;
    std::error_code error;
    const std::uintmax_t size = fs::file_size(found, error);
    // The size is checked before reading, so a file over 16 MiB is never read into memory; a size
    // that cannot be read is refused too.
    if (error || size > MAX_SOUND_FILE_SIZE) {
        why =
            found.string() + (error ? " cannot be read"
                                    : " is " + std::to_string(size) + " bytes, far more than a click sound");
        return std::nullopt;
    }
    std::ifstream stream(found, std::ios::binary);
    if (!stream) {
        why = found.string() + " cannot be read";
        return std::nullopt;
    }
    // Reads the whole file into memory; read_wave works on these bytes alone.
    const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(stream), {});
    std::string problem;
    auto sound = read_wave(bytes, problem);
    if (!sound) why = found.string() + " does not play: " + problem;
    return sound;
}

}  // namespace standin
