// The byte orders of the format's numbers: every number is an unsigned
// 32-bit integer, little-endian, or big-endian in an archive detection finds
// big-endian.
#pragma once

#include <cstdint>

// Reverses the four bytes of a 32-bit value (big-endian archives).
inline uint32_t swap32(uint32_t value)
{
    return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) |
           (value << 24);
}

// A little-endian u32 from four bytes, whatever the host's byte order.
inline uint32_t load_le32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// A u32 from four bytes in the given byte order.
inline uint32_t load_u32(const uint8_t* bytes, bool big_endian)
{
    uint32_t value = load_le32(bytes);
    return big_endian ? swap32(value) : value;
}
