/*
 * Builds a zlib stream by hand: a two-byte header, one last deflate block with the fixed Huffman
 * codes, and the Adler-32 of the input. The main loop hashes the four bytes at each place, looks
 * up the last place with that hash, and where those bytes match within the window writes a length
 * and distance through put_repeat, otherwise a literal through put_symbol. BitWriter packs
 * everything least significant bit first into `out`. The end symbol and the flush must come before
 * the Adler-32 bytes are appended to the same string.
 */
#include "quick_deflate.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace workbench {
namespace {

constexpr std::size_t WINDOW = 32768;  // the farthest back a repeat may point
constexpr std::size_t LONGEST = 258;   // the longest repeat deflate writes
// The table of last places has 2^15 = 32768 entries.
constexpr int HASH_BITS = 15;

// Deflate's lengths and distances: the base of each code and its extra bits.
constexpr std::array<std::uint16_t, 29> LENGTH_BASE{3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                    15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                    67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> LENGTH_EXTRA{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> DISTANCE_BASE{
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> DISTANCE_EXTRA{0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                      6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Bits go out least significant first; a Huffman code goes out from its most significant bit.
class BitWriter {
  public:
    explicit BitWriter(std::string& out) : out_(out) {}

    // Fewer than 8 bits wait in bits_ between calls; `value` must fit in `count` bits, or its high
    // bits would mix into the bits put next.
    void put(std::uint32_t value, int count) {
        bits_ |= static_cast<std::uint64_t>(value) << count_;
        count_ += count;
        while (count_ >= 8) {
            out_ += static_cast<char>(bits_ & 0xFF);
            bits_ >>= 8;
            count_ -= 8;
        }
    }

    // The code is reversed so that its top bit goes out first: code 110 of length 3 goes out as
    // 011.
    void put_code(std::uint32_t code, int length) {
        std::uint32_t reversed = 0;
        for (int i = 0; i < length; ++i) reversed |= ((code >> i) & 1u) << (length - 1 - i);
        put(reversed, length);
    }

    // Pads the last byte with zero bits so the Adler-32 starts on a byte.
    void flush() {
        if (count_ > 0) put(0, 8 - count_);
    }

  private:
    std::string& out_;
    std::uint64_t bits_ = 0;
    int count_ = 0;
};

// The fixed code of a literal/length symbol (0-287).
void put_symbol(BitWriter& bits, unsigned symbol) {
    // The fixed codes: 0-143 are 8 bits from 0x30, 144-255 are 9 bits from 0x190, 256-279 are 7
    // bits from 0, 280-287 are 8 bits from 0xC0.
    if (symbol < 144)
        bits.put_code(0x30 + symbol, 8);
    else if (symbol < 256)
        bits.put_code(0x190 + (symbol - 144), 9);
    else if (symbol < 280)
        bits.put_code(symbol - 256, 7);
    else
        bits.put_code(0xC0 + (symbol - 280), 8);
}

void put_repeat(BitWriter& bits, std::size_t length, std::size_t distance) {
    // The last base not above the length: length 10 gives code 7 (base 10), symbol 264, no extra
    // bits; 258 gives code 28 with none.
    const auto length_code = static_cast<unsigned>(
        std::upper_bound(LENGTH_BASE.begin(), LENGTH_BASE.end(), length) - LENGTH_BASE.begin() - 1);
    put_symbol(bits, 257 + length_code);
    bits.put(static_cast<std::uint32_t>(length - LENGTH_BASE[length_code]), LENGTH_EXTRA[length_code]);
    const auto distance_code = static_cast<unsigned>(
        std::upper_bound(DISTANCE_BASE.begin(), DISTANCE_BASE.end(), distance) - DISTANCE_BASE.begin() - 1);
    // Distances in a fixed block use plain 5-bit codes: distance 6 gives code 4 (base 5) and one
    // extra bit holding 1.
    bits.put_code(distance_code, 5);
    bits.put(static_cast<std::uint32_t>(distance - DISTANCE_BASE[distance_code]),
             DISTANCE_EXTRA[distance_code]);
}

// The word is only hashed and compared, so its byte order does not matter.
std::uint32_t four_bytes(const unsigned char* at) {
    std::uint32_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

std::uint32_t adler32(const unsigned char* data, std::size_t size) {
    constexpr std::uint32_t MOD = 65521;
    std::uint32_t a = 1, b = 0;
    while (size > 0) {
        const std::size_t run = std::min<std::size_t>(size, 5552);  // the most that cannot overflow b
        for (std::size_t i = 0; i < run; ++i) {
            a += data[i];
            b += a;
        }
        a %= MOD;
        b %= MOD;
        data += run;
        size -= run;
    }
    return (b << 16) | a;
}

}  // namespace

std::string quick_zlib_stream(const unsigned char* data, std::size_t size) {
    std::string out = "\x78\x01";  // deflate with a 32 KB window, packed for speed
    out.reserve(size / 4 + 64);
    BitWriter bits(out);
    // BFINAL 1, then BTYPE 01 for the fixed codes.
    bits.put(1, 1);  // the last block
    bits.put(1, 2);  // with the fixed codes

    // -1 marks a hash not seen yet.
    std::vector<std::int64_t> last_seen(std::size_t{1} << HASH_BITS, -1);
    std::size_t at = 0;
    while (at + 4 <= size) {
        const std::uint32_t word = four_bytes(data + at);
        const std::uint32_t hash = (word * 2654435761u) >> (32 - HASH_BITS);
        const std::int64_t seen = last_seen[hash];
        last_seen[hash] = static_cast<std::int64_t>(at);
        // Comparing the four bytes catches two places that merely share a hash.
        if (seen >= 0 && at - static_cast<std::size_t>(seen) <= WINDOW && four_bytes(data + seen) == word) {
            // The repeat may run past `at` into bytes it is itself copying, which deflate allows:
            // a run of zeros is one literal and then repeats at distance 1.
            const std::size_t longest = std::min(LONGEST, size - at);
            std::size_t length = 4;
            while (length < longest && data[seen + length] == data[at + length]) ++length;
            put_repeat(bits, length, at - static_cast<std::size_t>(seen));
            at += length;
        } else {
            put_symbol(bits, data[at]);
            ++at;
        }
    }
    // The last bytes, fewer than four, go out as literals.
    for (; at < size; ++at) put_symbol(bits, data[at]);
    put_symbol(bits, 256);  // the end of the block
    bits.flush();

    // The Adler-32 goes out most significant byte first, unlike the deflate bits before it.
    const std::uint32_t check = adler32(data, size);
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((check >> shift) & 0xFF);
    return out;
}

}  // namespace workbench
