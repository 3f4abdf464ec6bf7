// The Huffman codes of a deflate block, as the decoders of a stream's middle
// read them (span_inflate.h, block_start_search.h): the fixed code, and a
// dynamic block's header turned into lookup tables.
//
// Only codes that zlib builds the same way are taken: every code must be
// complete (its lengths use up every codeword), except an empty distance
// code, which a block of literals alone may have. zlib also takes a code of
// a single one-bit codeword and fails only when the stream uses the missing
// one; here it is refused, and the caller lets zlib decide. Everything zlib
// refuses in a header is refused too: counts past the alphabets, a repeat
// with nothing to repeat or running past the lengths, no end-of-block code.
#pragma once

#include <cstdint>

#include "codec/span_bits.h"

// A table entry: bits 0-3 the codeword's length, 4-6 its kind, 8-15 extra
// bits (of a length or distance) or index bits (of a subtable), 16-31 the
// value: the literal, the base of a length or distance, or where the
// subtable starts.
enum class CodeKind : uint32_t { literal, length, end_of_block, subtable, invalid, distance };

inline CodeKind code_kind(uint32_t entry) { return static_cast<CodeKind>((entry >> 4) & 7); }
inline unsigned code_bits(uint32_t entry) { return entry & 0xF; }
inline unsigned code_extra(uint32_t entry) { return (entry >> 8) & 0xFF; }
inline uint32_t code_value(uint32_t entry) { return entry >> 16; }

constexpr unsigned litlen_root_bits = 10;
constexpr unsigned distance_root_bits = 8;
// The root table and the most subtables a code can need: one of
// 2^(15 - root) entries per codeword longer than the root.
constexpr unsigned litlen_entries = (1u << litlen_root_bits) + 288 * (1u << (15 - litlen_root_bits));
constexpr unsigned distance_entries =
    (1u << distance_root_bits) + 32 * (1u << (15 - distance_root_bits));

struct BlockCodes {
    uint32_t litlen[litlen_entries];
    uint32_t distance[distance_entries];
};

// The fixed code of block type 1.
const BlockCodes& fixed_block_codes();

// Reads a dynamic block's header (past its three type bits) into `codes`.
// False on anything refused (see above); the reader may then have run past
// the bytes held (span_within tells).
bool read_block_codes(SpanBits& reader, BlockCodes* codes);

// Looks up the next symbol of `table` and takes its bits; the reader holds
// at least 15 valid bits.
inline uint32_t decode_code(const uint32_t* table, unsigned root_bits, SpanBits& reader)
{
    uint32_t entry = table[reader.bits & ((1u << root_bits) - 1)];
    if (code_kind(entry) == CodeKind::subtable) {
        uint32_t index =
            static_cast<uint32_t>(reader.bits >> root_bits) & ((1u << code_extra(entry)) - 1);
        entry = table[code_value(entry) + index];
    }
    span_take(reader, code_bits(entry));
    return entry;
}

// Whether the code lengths of `count` symbols (each at most 15) form a
// complete code.
bool lengths_complete(const uint8_t* lengths, unsigned count);
