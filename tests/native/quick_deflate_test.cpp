// The browser build's quick deflate: whatever it packs, zlib's own inflate gives back byte for byte (with its
// check of the stream's header and Adler-32), and the long runs of a gauge picture pack small.
#include "quick_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

std::string packed(const Bytes& data) {
    return workbench::quick_zlib_stream(data.data(), data.size());
}

// zlib's inflate of `stream`, which must give exactly `size` bytes.
Bytes inflated(const std::string& stream, std::size_t size) {
    Bytes out(size + 1);
    uLongf out_size = out.size();
    const int status = uncompress(out.data(), &out_size, reinterpret_cast<const Bytef*>(stream.data()),
                                  static_cast<uLong>(stream.size()));
    EXPECT_EQ(status, Z_OK) << "zlib refused the stream";
    out.resize(out_size);
    return out;
}

Bytes random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes out(size);
    for (auto& byte : out) byte = static_cast<unsigned char>(random());
    return out;
}

// `period` random bytes again and again, to `size` bytes: every repeat is exactly `period` back.
Bytes repeating(std::size_t period, std::size_t size) {
    const Bytes block = random_bytes(period, static_cast<unsigned>(period));
    Bytes out;
    while (out.size() < size) out.push_back(block[out.size() % period]);
    return out;
}

// A gauge face's rows as the PNG encoder hands them over: a filter byte, then each byte less the one four
// before it (the pixel to the left). A dark face, a light ring and a needle.
Bytes gauge_rows(int size) {
    Bytes rows;
    for (int y = 0; y < size; ++y) {
        rows.push_back(1);
        std::uint8_t left[4] = {0, 0, 0, 0};
        for (int x = 0; x < size; ++x) {
            const int dx = x - size / 2, dy = y - size / 2, r2 = dx * dx + dy * dy;
            const bool ring = r2 > (size * size) / 5 && r2 < (size * size) / 4;
            const bool needle = dx > 0 && dy > -2 && dy < 2;
            const std::uint8_t level = ring || needle ? 230 : 30;
            const std::uint8_t pixel[4] = {level, level, static_cast<std::uint8_t>(level / 2), 255};
            for (int c = 0; c < 4; ++c) {
                rows.push_back(static_cast<unsigned char>(pixel[c] - left[c]));
                left[c] = pixel[c];
            }
        }
    }
    return rows;
}

TEST(QuickDeflate, ZlibInflatesWhatItPacksToTheSameBytes) {
    struct Case {
        const char* what;
        Bytes data;
    };
    const std::vector<Case> cases = {
        {"nothing", {}},
        {"one byte", {42}},
        {"three bytes, too few for a repeat", {1, 2, 3}},
        {"every byte value, literals of both code lengths",
         [] {
             Bytes all;
             for (int i = 0; i < 256; ++i) all.push_back(static_cast<unsigned char>(i));
             return all;
         }()},
        {"a run of one byte, 4 + 258 long", Bytes(262, 7)},
        {"a run of one byte, 4 + 259 long", Bytes(263, 7)},
        {"a long run of zeros", Bytes(100000, 0)},
        {"random bytes, nothing repeats", random_bytes(70000, 1)},
        {"a repeat 7 back", repeating(7, 5000)},
        {"a repeat 300 back", repeating(300, 20000)},
        {"a repeat 24577 back, the last distance code's base", repeating(24577, 80000)},
        {"a repeat 32768 back, the farthest allowed", repeating(32768, 100000)},
        {"a repeat 32769 back, one farther than allowed", repeating(32769, 100000)},
        {"a repeat 40000 back, beyond the window", repeating(40000, 100000)},
        {"a gauge face's rows", gauge_rows(300)},
    };
    for (const auto& [what, data] : cases) {
        SCOPED_TRACE(what);
        const std::string stream = packed(data);
        EXPECT_EQ(inflated(stream, data.size()), data);
    }
}

TEST(QuickDeflate, APicturesRunsPackSmall) {
    EXPECT_LT(packed(Bytes(100000, 0)).size(), 1000u);
    const Bytes rows = gauge_rows(300);
    EXPECT_LT(packed(rows).size(), rows.size() / 20);
    // Nothing to find in random bytes: a literal costs at most 9 bits.
    const Bytes noise = random_bytes(10000, 2);
    EXPECT_LT(packed(noise).size(), noise.size() * 9 / 8 + 16);
}

}  // namespace
