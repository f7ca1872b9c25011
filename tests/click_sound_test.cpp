// The switch click the release ships, Sound/K80tinytog.wav: a canonical PCM WAV file that the multimedia
// functions of Windows 95 and later play, short, loud at once and silent at its end; and how the host
// stand-in's sound library tells a file that plays from one that does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/calls/sound_file.h"

namespace {

// Reads the whole file as raw bytes; if it cannot be opened the vector comes back empty, and the
// size assertion in each test then stops that test.
std::vector<std::uint8_t> click_file() {
    std::ifstream file(std::string(GAUGE_SOUND_DIR) + "/K80tinytog.wav", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Assembles a little-endian unsigned value from size bytes (at most 4) starting at at, e.g. bytes
// 0x44, 0xAC give 0xAC44 = 44100; bytes.at throws std::out_of_range if the span runs past the end.
std::uint32_t word_at(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value |= std::uint32_t{bytes.at(at + i)} << (8 * i);
    return value;
}

// Takes four bytes as text without a bounds check, so each test first asserts the file is longer
// than the 44-byte header.
std::string tag_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::string(bytes.begin() + at, bytes.begin() + at + 4);
}

TEST(ClickSound, IsAPlainSixteenBitMonoPcmWaveFile) {
    const auto bytes = click_file();
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ(tag_at(bytes, 0), "RIFF");
    // The RIFF size counts everything after its own 8 bytes and the data size everything after
    // byte 44, so together they require that no other chunk sits between the format and data
    // chunks.
    EXPECT_EQ(word_at(bytes, 4, 4), bytes.size() - 8);
    EXPECT_EQ(tag_at(bytes, 8), "WAVE");
    EXPECT_EQ(tag_at(bytes, 12), "fmt ");
    EXPECT_EQ(word_at(bytes, 16, 4), 16u) << "a PCM format chunk has 16 bytes";
    EXPECT_EQ(word_at(bytes, 20, 2), 1u) << "WAVE_FORMAT_PCM";
    EXPECT_EQ(word_at(bytes, 22, 2), 1u) << "mono";
    EXPECT_EQ(word_at(bytes, 24, 4), 22050u) << "samples a second";
    EXPECT_EQ(word_at(bytes, 28, 4), 44100u) << "bytes a second";
    EXPECT_EQ(word_at(bytes, 32, 2), 2u) << "bytes a sample";
    EXPECT_EQ(word_at(bytes, 34, 2), 16u) << "bits a sample";
    EXPECT_EQ(tag_at(bytes, 36), "data");
    EXPECT_EQ(word_at(bytes, 40, 4), bytes.size() - 44);
}

TEST(ClickSound, IsAShortClickThatStartsLoudAndEndsInSilence) {
    const auto bytes = click_file();
    ASSERT_GT(bytes.size(), 44u);
    std::vector<int> samples;
    // Each little-endian pair is cast to int16_t to recover its sign; a trailing odd byte is
    // skipped by the at + 1 bound.
    for (std::size_t at = 44; at + 1 < bytes.size(); at += 2)
        samples.push_back(static_cast<std::int16_t>(word_at(bytes, at, 2)));
    // At 22050 samples a second, the bounds below allow 441 to 2205 samples, that is 20 to 100 ms.
    const double seconds = samples.size() / 22050.0;
    EXPECT_GE(seconds, 0.02);
    EXPECT_LE(seconds, 0.1);
    auto loudest = [](auto from, auto to) {
        int peak = 0;
        for (auto at = from; at != to; ++at) peak = std::max(peak, std::abs(*at));
        return peak;
    };
    const int peak = loudest(samples.begin(), samples.end());
    EXPECT_GE(peak, 32767 / 2) << "loud enough to hear over the engine";
    EXPECT_LT(peak, 32767) << "not clipped";
    // At 22050 Hz, 44 samples are 2 ms and 110 samples about 5 ms; the whole file's peak must
    // already be reached within the first span.
    EXPECT_EQ(loudest(samples.begin(), samples.begin() + 44), peak) << "the loudest in its first 2 ms";
    EXPECT_LT(loudest(samples.end() - 110, samples.end()), 32767 / 100) << "silent in its last 5 ms";
    EXPECT_EQ(samples.back(), 0);
}

TEST(ClickSound, TheStandInPlaysItAndNoDamagedCopy) {
    const auto bytes = click_file();
    ASSERT_GT(bytes.size(), 44u);
    // Returns a copy with value written little-endian over size bytes at at, leaving the original
    // bytes untouched for the other cases.
    auto with_word = [&](std::size_t at, std::size_t size, std::uint32_t value) {
        std::vector<std::uint8_t> copy = bytes;
        for (std::size_t i = 0; i < size; ++i) copy[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        return copy;
    };
    // Keeps only the RIFF, WAVE and format headers, 36 bytes, so the RIFF size must become 36 - 8
    // = 28, written little-endian below.
    std::vector<std::uint8_t> no_data(bytes.begin(), bytes.begin() + 36);
    no_data[4] = 28;  // the RIFF size of what is left
    no_data[5] = no_data[6] = no_data[7] = 0;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        std::string says;  // what it holds, or why it does not play
    };
    const Case cases[] = {
        {"the click", bytes, "45 ms of 16-bit mono PCM at 22050 Hz"},
        {"floating-point samples", with_word(20, 2, 3), "its samples are in format 3, not plain PCM (1)"},
        {"24-bit samples", with_word(34, 2, 24),
         "its format is no PCM a sound card plays: 1 channels of 24 bits at 22050 Hz, 2 bytes a frame"},
        {"no sample rate", with_word(24, 4, 0), "its format is no PCM a sound card plays"},
        {"a data chunk of no bytes", with_word(40, 4, 0), "it holds no samples"},
        {"a data chunk past the end", with_word(40, 4, 0xFFFFFFF0), "it is cut short: a chunk counts"},
        {"no data chunk", no_data, "it holds no samples"},
        {"no format chunk", with_word(12, 4, 0x20746D66 + 1), "it has no format chunk"},
        {"a RIFF of another kind", with_word(8, 4, 0x49564100), "it is not a WAV file (no RIFF WAVE header)"},
    };
    for (const Case& c : cases) {
        std::string why;
        const auto sound = standin::read_wave(c.file, why);
        // Only the unaltered click may parse; every damaged copy must be refused, and why is
        // printed to explain a mismatch.
        EXPECT_EQ(sound.has_value(), c.file == bytes) << c.what << ": " << why;
        // The description or the reason is checked by prefix only, so a case may stop before
        // details that follow, such as the chunk counts.
        const std::string said = sound ? sound->describe() : why;
        EXPECT_TRUE(said.starts_with(c.says)) << c.what << ": " << said;
    }
}

}  // namespace
