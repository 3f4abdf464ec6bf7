// What the two LZW decoders (the whole-buffer one in lzw.cpp and the
// streaming one in lzw_stream.cpp) share: the code values, the widths, the
// code reader and the span copy. The format itself is described in lzw.cpp.
#pragma once

#include <cstdint>
#include <cstring>

namespace lzw_format {

constexpr uint32_t clear_code = 256;
constexpr uint32_t end_code = 257;
constexpr uint32_t first_free_code = 258;
constexpr uint8_t min_width = 9;
constexpr uint8_t max_width = 12;

// At most 4096 - 258 = 3838 codes are defined between clears, each at most
// one byte longer than the longest string before it, so no string is longer
// than 3839 bytes.
constexpr uint32_t max_string_length = 3839;

// The decoding loops spend a few nanoseconds per code; the helpers they call
// must be inlined into them so that the state stays in registers.
#if defined(__GNUC__)
#define LZW_HOT inline __attribute__((always_inline))
#else
#define LZW_HOT inline
#endif

// The code at bit position `bit` of `bytes`, which holds the three bytes
// from bit / 8 on (the caller has checked that they are there).
LZW_HOT uint32_t read_code(const uint8_t* bytes, uint64_t bit, uint8_t width)
{
    const uint8_t* window = bytes + bit / 8;
    uint32_t bits = window[0] | static_cast<uint32_t>(window[1]) << 8 |
                    static_cast<uint32_t>(window[2]) << 16;
    return (bits >> (bit % 8)) & ((1u << width) - 1);
}

constexpr uint32_t copy_chunk = 16;

// Copies a span to `destination`, which has `room` bytes of output from it
// on (at least the span's length). `distance` is how far the source lies
// before the destination in the output. The span may run into the bytes
// being written (a string that ends with its own first byte, one byte of
// overlap); the copy must then give what a forward byte-by-byte copy gives.
//
// Most spans are a few bytes long, where a call to memcpy costs more than
// the copy. When there are at least 15 bytes of room beyond the span, the
// copy goes in 16-byte chunks and may write up to 15 bytes past the span;
// those bytes lie past the end of what has been produced, inside the room,
// and the next string overwrites them. A chunked forward copy equals the
// byte-by-byte one when the span does not overlap its destination (the
// first chunk is read whole before it is written) or when source and
// destination are at least one chunk apart (each chunk then reads only
// bytes written before it).
LZW_HOT void copy_span(uint8_t* destination, const uint8_t* source, uint32_t span_length,
                      uint32_t distance, uint32_t room)
{
    bool overlaps = span_length > distance;
    if (room - span_length >= copy_chunk - 1 && (!overlaps || distance >= copy_chunk)) {
        uint8_t first_chunk[copy_chunk];
        memcpy(first_chunk, source, copy_chunk);
        memcpy(destination, first_chunk, copy_chunk);
        for (uint32_t i = copy_chunk; i < span_length; i += copy_chunk)
            memcpy(destination + i, source + i, copy_chunk);
        return;
    }
    if (!overlaps) {
        memcpy(destination, source, span_length);
        return;
    }
    for (uint32_t i = 0; i < span_length; ++i)
        destination[i] = source[i];
}

} // namespace lzw_format
