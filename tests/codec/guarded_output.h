// An output buffer with a guard region behind its capacity, for decoders
// that must never write past the capacity they are given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veqtest {

class GuardedOutput {
public:
    explicit GuardedOutput(uint32_t capacity)
        : capacity_(capacity), bytes_(capacity + guard_size, guard_byte)
    {
    }

    uint8_t* data() { return bytes_.data(); }
    uint32_t capacity() const { return capacity_; }

    // The first `count` bytes, as a string to compare with expected data.
    std::string prefix(uint32_t count) const
    {
        return std::string(bytes_.begin(), bytes_.begin() + count);
    }

    bool guard_intact() const
    {
        for (size_t i = capacity_; i < bytes_.size(); ++i)
            if (bytes_[i] != guard_byte)
                return false;
        return true;
    }

private:
    static constexpr size_t guard_size = 64;
    static constexpr uint8_t guard_byte = 0xA5;
    uint32_t capacity_;
    std::vector<uint8_t> bytes_;
};

} // namespace veqtest
