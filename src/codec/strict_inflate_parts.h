// The pieces of the strict deflate decoder (strict_inflate.h) that both of
// its drivers share: the one over a whole buffer and the one over data read
// in pieces (strict_inflate_pieces.h). Internal to the codec.
//
// Input is read through a 64-bit bit buffer. Near the end of the bytes it
// is given, it is filled with zero bytes that the stream must not reach:
// `within_input` tells whether every bit used so far was a real one.
#pragma once

#include <cstddef>
#include <cstdint>

struct StrictInflateTables;

namespace strict_inflate_parts {

struct BitReader {
    const uint8_t* start; // where the bytes being read begin
    const uint8_t* next;
    const uint8_t* end;
    uint64_t bits = 0;
    unsigned count = 0;   // valid bits in `bits`
    unsigned padding = 0; // zero bytes put in past the end
};

// Eight bytes, the first least significant. Written out in full, as
// compilers make one load of this form on hosts of that byte order, but
// not always of a loop.
inline uint64_t load_64(const uint8_t* bytes)
{
    return uint64_t{bytes[0]} | (uint64_t{bytes[1]} << 8) | (uint64_t{bytes[2]} << 16) |
           (uint64_t{bytes[3]} << 24) | (uint64_t{bytes[4]} << 32) | (uint64_t{bytes[5]} << 40) |
           (uint64_t{bytes[6]} << 48) | (uint64_t{bytes[7]} << 56);
}

// The zlib trailer's Adler-32, which is stored most significant byte first.
inline uint32_t load_big_endian_32(const uint8_t* bytes)
{
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
           bytes[3];
}

// A stored block begins, at a byte boundary, with its length and the ones'
// complement of that length, each two bytes least significant first. Returns
// the length, or -1 when the two disagree.
inline int32_t stored_block_length(const uint8_t* header)
{
    uint32_t length = header[0] | (header[1] << 8);
    uint32_t check = header[2] | (header[3] << 8);
    if (length != (~check & 0xFFFF))
        return -1;
    return static_cast<int32_t>(length);
}

// At least 56 valid bits afterwards.
inline void refill(BitReader& reader)
{
    if (reader.end - reader.next >= 8) {
        reader.bits |= load_64(reader.next) << reader.count;
        reader.next += (63 - reader.count) >> 3;
        reader.count |= 56;
        return;
    }
    while (reader.count <= 56) {
        uint64_t byte = 0;
        if (reader.next < reader.end)
            byte = *reader.next++;
        else
            ++reader.padding;
        reader.bits |= byte << reader.count;
        reader.count += 8;
    }
}

inline uint32_t take_bits(BitReader& reader, unsigned count)
{
    uint32_t value = static_cast<uint32_t>(reader.bits & ((uint64_t{1} << count) - 1));
    reader.bits >>= count;
    reader.count -= count;
    return value;
}

// Whether every bit used so far lies within the input.
inline bool within_input(const BitReader& reader)
{
    return reader.padding * 8 <= reader.count;
}

// Bits used so far, counted from `start`.
inline uint64_t bits_used(const BitReader& reader)
{
    return 8 * (static_cast<uint64_t>(reader.next - reader.start) + reader.padding) - reader.count;
}

// Drops the bits up to the next byte boundary and hands the reading over to
// whole bytes: returns where the next unused byte of the input is, or
// nullptr when the stream has run past the input.
const uint8_t* to_byte_boundary(BitReader& reader);

struct Output {
    uint8_t* start; // the earliest byte a match may reach back to
    uint8_t* next;
    uint8_t* end;
};

// The code lengths of a dynamic block, and its tables. False on anything
// zlib refuses, and on codes this decoder does not take.
bool read_dynamic_header(BitReader& reader, StrictInflateTables* tables);

struct BlockCode {
    const uint32_t* litlen;
    const uint32_t* distance;
};
BlockCode fixed_code();
BlockCode dynamic_code(const StrictInflateTables* tables);

enum class SymbolsEnd {
    end_of_block,
    paused,  // fewer than the margins ask for are left: call again
    refused, // the reader and output are left where the doubt arose
};

// Decodes the symbols of a Huffman block into `output`. After each round of
// up to 64 literals or one match (at most 322 bytes of output and 16 of
// input), it pauses when fewer than `input_margin` bytes of input or
// `output_margin` bytes of room are left; margins of 0 never pause. While
// the input and the room hold more than a round needs, rounds may write
// scratch past the output they give, never past `output.end`.
SymbolsEnd decode_symbols(BitReader& reader, BlockCode code, Output& output,
                          ptrdiff_t input_margin, ptrdiff_t output_margin);

} // namespace strict_inflate_parts
