// Reading deflate bits from packed bytes held in memory, from any bit
// position: what the decoders of a stream's middle share (block_codes.h,
// span_inflate.h, block_start_search.h). A 64-bit buffer is refilled a word
// at a time; past the bytes held, it is filled with zero bits and the
// reader counts them, so that a caller can tell whether every bit it used
// was a real one.
#pragma once

#include <cstddef>
#include <cstdint>

struct SpanBits {
    const uint8_t* bytes;
    size_t length;     // bytes held
    size_t next = 0;   // the next byte to load; past `length` once zeros are loaded
    uint64_t bits = 0;
    unsigned count = 0; // valid bits in `bits`
};

inline uint64_t span_load_64(const uint8_t* bytes)
{
    uint64_t value = 0;
    for (int index = 7; index >= 0; --index)
        value = (value << 8) | bytes[index];
    return value;
}

// At least 56 valid bits afterwards.
inline void span_refill(SpanBits& reader)
{
    if (reader.next <= reader.length && reader.length - reader.next >= 8) {
        reader.bits |= span_load_64(reader.bytes + reader.next) << reader.count;
        reader.next += (63 - reader.count) >> 3;
        reader.count |= 56;
        return;
    }
    while (reader.count <= 56) {
        uint64_t byte = reader.next < reader.length ? reader.bytes[reader.next] : 0;
        ++reader.next;
        reader.bits |= byte << reader.count;
        reader.count += 8;
    }
}

inline uint32_t span_take(SpanBits& reader, unsigned count)
{
    uint32_t value = static_cast<uint32_t>(reader.bits & ((uint64_t{1} << count) - 1));
    reader.bits >>= count;
    reader.count -= count;
    return value;
}

// The bit the reader stands at, counted from bytes[0].
inline uint64_t span_position(const SpanBits& reader)
{
    return 8 * static_cast<uint64_t>(reader.next) - reader.count;
}

// Whether every bit used so far lies within the bytes held.
inline bool span_within(const SpanBits& reader)
{
    return span_position(reader) <= 8 * static_cast<uint64_t>(reader.length);
}

// Puts the reader at bit `position` of `bytes`.
inline SpanBits span_at(const uint8_t* bytes, size_t length, uint64_t position)
{
    SpanBits reader{bytes, length};
    reader.next = static_cast<size_t>(position / 8);
    span_refill(reader);
    span_take(reader, static_cast<unsigned>(position % 8));
    return reader;
}
