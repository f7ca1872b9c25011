// click_sound: synthesises the toggle-switch click that the DME panel plays, the release's
// Sound/K80tinytog.wav, and writes it as a plain PCM WAV file (mono, 16 bits, 22050 samples a second) that
// the multimedia functions of Windows 95 and later play from a file or from memory.
// `click_sound --help` tells how to run it.
//
// The click is the same bytes on every run: the noise comes from a fixed-seed generator, and everything is
// plain arithmetic on doubles with no time, no randomness from outside and no library state.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <numbers>
#include <string>
#include <vector>

#include "tools/common/cli.h"

namespace {

constexpr std::uint32_t SAMPLE_RATE = 22050;
constexpr std::uint16_t BITS_PER_SAMPLE = 16;
constexpr double LENGTH_SECONDS = 0.045;
// The loudest sample, as a fraction of full scale: about 3 dB below it.
constexpr double PEAK = 0.7;

// A small, fixed generator of white noise in [-1, 1): xorshift32 from a constant seed.
class Noise {
  public:
    double next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<double>(state_) / 2147483648.0 - 1.0;
    }

  private:
    std::uint32_t state_ = 0x4B383021;
};

// A struck resonance of the switch's body: a two-pole filter ringing at `frequency`, dying away with the time
// constant `decay` (seconds).
class Resonance {
  public:
    Resonance(double frequency, double decay, double gain) : gain_(gain) {
        const double r = std::exp(-1.0 / (decay * SAMPLE_RATE));
        a1_ = 2.0 * r * std::cos(2.0 * std::numbers::pi * frequency / SAMPLE_RATE);
        a2_ = r * r;
    }
    double step(double excitation) {
        const double y = a1_ * y1_ - a2_ * y2_ + gain_ * excitation;
        y2_ = y1_;
        y1_ = y;
        return y;
    }

  private:
    double a1_ = 0, a2_ = 0, gain_ = 0;
    double y1_ = 0, y2_ = 0;
};

// A short burst of noise that starts at `start` seconds and dies within a millisecond or two: the lever
// snapping over, and a moment later hitting its stop.
struct Tick {
    double start;
    double strength;
    double decay;  // seconds
};
constexpr Tick ticks[] = {
    {0.000, 1.00, 0.00040},
    {0.0085, 0.45, 0.00030},
};

std::vector<double> synthesise() {
    const std::size_t count = static_cast<std::size_t>(LENGTH_SECONDS * SAMPLE_RATE);
    std::vector<double> out(count);
    Noise noise;
    Resonance body[] = {
        {3150.0, 0.0040, 0.08},
        {5300.0, 0.0025, 0.06},
        {1250.0, 0.0070, 0.05},
    };
    double previous = 0;
    for (std::size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) / SAMPLE_RATE;
        double burst = 0;
        for (const Tick& tick : ticks)
            if (t >= tick.start) burst += tick.strength * std::exp(-(t - tick.start) / tick.decay);
        // The first difference takes the rumble out of the noise: a click is bright.
        const double raw = burst * noise.next();
        const double excitation = raw - previous;
        previous = raw;
        double sample = 0.35 * excitation;
        for (Resonance& resonance : body) sample += resonance.step(excitation);
        out[n] = sample;
    }
    // Five milliseconds of fade to silence at the end, so that the sound stops without a click of its own.
    const std::size_t fade = SAMPLE_RATE / 200;
    for (std::size_t i = 0; i < fade; ++i) out[count - 1 - i] *= static_cast<double>(i) / fade;

    double loudest = 0;
    for (double sample : out) loudest = std::max(loudest, std::abs(sample));
    for (double& sample : out) sample *= PEAK / loudest;
    return out;
}

void put16(std::string& bytes, std::uint16_t value) {
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>(value >> 8);
}
void put32(std::string& bytes, std::uint32_t value) {
    put16(bytes, static_cast<std::uint16_t>(value & 0xFFFF));
    put16(bytes, static_cast<std::uint16_t>(value >> 16));
}

// The canonical 44-byte header (RIFF, "fmt " with WAVE_FORMAT_PCM, "data") and the samples, little-endian.
std::string wav_file(const std::vector<double>& samples) {
    constexpr std::uint16_t channels = 1;
    constexpr std::uint16_t block_align = channels * BITS_PER_SAMPLE / 8;
    const auto data_bytes = static_cast<std::uint32_t>(samples.size() * block_align);
    std::string bytes = "RIFF";
    put32(bytes, 36 + data_bytes);
    bytes += "WAVEfmt ";
    put32(bytes, 16);
    put16(bytes, 1);  // WAVE_FORMAT_PCM
    put16(bytes, channels);
    put32(bytes, SAMPLE_RATE);
    put32(bytes, SAMPLE_RATE * block_align);
    put16(bytes, block_align);
    put16(bytes, BITS_PER_SAMPLE);
    bytes += "data";
    put32(bytes, data_bytes);
    for (double sample : samples) {
        const long level = std::lround(std::clamp(sample, -1.0, 1.0) * 32767.0);
        put16(bytes, static_cast<std::uint16_t>(static_cast<std::int16_t>(level)));
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    cli::CommandLine command(
        "click_sound",
        "Synthesises the toggle-switch click the DME panel plays and writes it as a PCM WAV "
        "file: mono, 16 bits, 22050 samples a second.");
    std::string path;
    command.app()
        .add_option("file", path, "the WAV file to write")
        ->type_name("FILE")
        ->required()
        ->check(cli::not_empty("a file name"));
    if (const auto status = command.parse_or_exit({argv + 1, argv + argc}, std::cout, std::cerr))
        return *status;
    const std::string bytes = wav_file(synthesise());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "click_sound: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
