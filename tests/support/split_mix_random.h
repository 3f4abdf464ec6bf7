// The generators' random numbers: SplitMix64, small, fast and the same
// everywhere, so that a seed names one generated case on every system.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veqtest {

class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}

    uint64_t next()
    {
        uint64_t value = (state_ += 0x9E3779B97F4A7C15u);
        value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9u;
        value = (value ^ (value >> 27)) * 0x94D049BB133111EBu;
        return value ^ (value >> 31);
    }
    // A number from 0 to `bound` - 1.
    uint32_t below(uint32_t bound) { return static_cast<uint32_t>(next() % bound); }
    // True `percent` times out of a hundred.
    bool chance(uint32_t percent) { return below(100) < percent; }
    template <typename T, size_t N> const T& pick(const T (&items)[N]) { return items[below(N)]; }

private:
    uint64_t state_;
};

} // namespace veqtest
