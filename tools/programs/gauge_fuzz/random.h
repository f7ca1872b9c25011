// The tester's source of chance: a seed gives the same numbers on every machine and every build, so that a
// seed printed by one run replays the same events in another.
#pragma once

#include <cstdint>
#include <iterator>

namespace fuzz {

// SplitMix64, with ranges taken by plain remainder: the standard library's distributions may differ
// between library versions, this does not.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint32_t word() { return static_cast<std::uint32_t>(next() >> 32); }
    // 0 to n - 1; 0 when n is 0.
    std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : next() % n; }
    // lowest to highest, both included.
    std::int64_t between(std::int64_t lowest, std::int64_t highest) {
        return lowest + static_cast<std::int64_t>(below(static_cast<std::uint64_t>(highest - lowest) + 1));
    }
    // A double from lowest to highest.
    double uniform(double lowest, double highest) {
        return lowest + (highest - lowest) * (static_cast<double>(next() >> 11) / 9007199254740992.0);
    }
    // True `percent` times in a hundred.
    bool chance(std::uint32_t percent) { return below(100) < percent; }
    // One of the items of an array, a vector or a span; there must be one.
    template <class Items>
    decltype(auto) pick(Items&& items) {
        return items[below(std::size(items))];
    }

  private:
    std::uint64_t state_;
};

}  // namespace fuzz
