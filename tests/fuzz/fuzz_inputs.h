// How the fuzz targets read their inputs. The seed corpus generator writes
// seeds through the same functions, so a seed means to a target what the
// generator meant by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// lzw_decode: three bytes of output capacity (little-endian, the low 18 bits
// used, so at most 256 KiB), then the stream. The top 6 bits of the three
// bytes choose how the streaming decoder is run on the same stream: its
// window size, the part kept when the window slides, and the input piece.
constexpr size_t lzw_capacity_bytes = 3;
constexpr uint32_t lzw_capacity_mask = 0x3FFFF;
constexpr uint32_t lzw_shape_shift = 18;

// inflate: one byte of deflate settings for the round trip, two bytes of
// output capacity (little-endian) for the arbitrary-bytes run, then the payload.
constexpr size_t inflate_header_bytes = 3;

struct SizedInput {
    uint8_t settings = 0;   // inflate: deflate settings; lzw: the streaming shape bits
    uint32_t capacity = 0;  // output capacity
    const uint8_t* payload = nullptr;
    size_t payload_length = 0;
};

inline uint32_t little_endian(const uint8_t* bytes, size_t count)
{
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i)
        value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return value;
}

inline std::string little_endian_bytes(uint32_t value, size_t count)
{
    std::string bytes;
    for (size_t i = 0; i < count; ++i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return bytes;
}

// False when the input is too short to hold its header.
inline bool read_lzw_input(const uint8_t* data, size_t size, SizedInput* input)
{
    if (size < lzw_capacity_bytes)
        return false;
    uint32_t header = little_endian(data, lzw_capacity_bytes);
    input->capacity = header & lzw_capacity_mask;
    input->settings = static_cast<uint8_t>(header >> lzw_shape_shift);
    input->payload = data + lzw_capacity_bytes;
    input->payload_length = size - lzw_capacity_bytes;
    return true;
}

// `shape` holds the 6 bits that choose how the streaming decoder runs.
inline std::string lzw_input(uint32_t capacity, const std::string& stream, uint8_t shape = 0)
{
    uint32_t header = (capacity & lzw_capacity_mask) | static_cast<uint32_t>(shape & 0x3F)
                                                           << lzw_shape_shift;
    return little_endian_bytes(header, lzw_capacity_bytes) + stream;
}

inline bool read_inflate_input(const uint8_t* data, size_t size, SizedInput* input)
{
    if (size < inflate_header_bytes)
        return false;
    input->settings = data[0];
    input->capacity = little_endian(data + 1, 2);
    input->payload = data + inflate_header_bytes;
    input->payload_length = size - inflate_header_bytes;
    return true;
}

inline std::string inflate_input(uint8_t settings, uint16_t capacity, const std::string& payload)
{
    return std::string(1, static_cast<char>(settings)) + little_endian_bytes(capacity, 2) +
           payload;
}

// wildcard_match: the name, a NUL, then the pattern up to the next NUL or
// the end of the input.
inline std::string wildcard_input(const std::string& name, const std::string& pattern)
{
    return name + std::string(1, '\0') + pattern;
}

// rewrite_output_path: the input is the entry name, cut at its first NUL and
// to the 260 bytes the table walk accepts.
constexpr size_t max_entry_name_bytes = 260;

} // namespace fuzz
