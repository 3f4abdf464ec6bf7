// Finding a dynamic block's header (see block_start_search.h).
#include "codec/block_start_search.h"

namespace {

// The 64 bits from bit `position` on, zeros past the bytes held.
inline uint64_t bits_at(const uint8_t* input, size_t input_length, uint64_t position)
{
    size_t byte = static_cast<size_t>(position / 8);
    unsigned shift = static_cast<unsigned>(position % 8);
    if (byte < input_length && input_length - byte >= 9) {
        uint64_t low = span_load_64(input + byte) >> shift;
        uint64_t high = shift == 0 ? 0 : uint64_t{input[byte + 8]} << (64 - shift);
        return low | high;
    }
    uint64_t value = 0;
    for (unsigned index = 0; index < 9 && byte + index < input_length; ++index) {
        uint64_t bits = input[byte + index];
        if (index == 0)
            value |= bits >> shift;
        else if (8 * index - shift < 64)
            value |= bits << (8 * index - shift);
    }
    return value;
}

// The first 17 bits of a header that may start a block here: not last,
// type 2, at most 286 literal/length and 30 distance codes.
inline bool header_start_fits(uint64_t bits)
{
    return (bits & 7) == 4 && ((bits >> 3) & 31) <= 29 && ((bits >> 8) & 31) <= 29;
}

// The leaves of the code lengths' code that four 3-bit lengths take: each
// codeword of length L takes 2^(7 - L) of the 128.
struct LeafTable {
    uint16_t leaves[1u << 12];
    LeafTable()
    {
        for (uint32_t lengths = 0; lengths < (1u << 12); ++lengths) {
            unsigned sum = 0;
            for (unsigned index = 0; index < 4; ++index) {
                unsigned length = (lengths >> (3 * index)) & 7;
                if (length != 0)
                    sum += 128u >> length;
            }
            leaves[lengths] = static_cast<uint16_t>(sum);
        }
    }
};

// Whether the code lengths' code, the 3-bit lengths from bit 17 of the
// header, is complete.
bool precode_complete(const uint8_t* input, size_t input_length, uint64_t position,
                      uint64_t first_bits)
{
    static const LeafTable table;
    unsigned count = static_cast<unsigned>((first_bits >> 13) & 15) + 4;
    // The lengths not given are 0, which take no leaves: the bits past
    // them are masked off.
    uint64_t lengths = bits_at(input, input_length, position + 17);
    lengths &= (uint64_t{1} << (3 * count)) - 1;
    unsigned leaves = 0;
    for (unsigned index = 0; index < 5; ++index)
        leaves += table.leaves[(lengths >> (12 * index)) & 0xFFF];
    return leaves == 128;
}

} // namespace

uint64_t find_block_start(const uint8_t* input, size_t input_length, uint64_t from_bit,
                          uint64_t to_bit, BlockCodes* codes)
{
    uint64_t held_bits = 8 * static_cast<uint64_t>(input_length);
    if (to_bit > held_bits)
        to_bit = held_bits;
    // 32 positions at a time: where the three header bits are 0 (not last)
    // and 2 (dynamic), found for all of them at once in one word.
    for (uint64_t base = from_bit; base < to_bit; base += 32) {
        uint64_t word = bits_at(input, input_length, base);
        uint64_t starts = ~word & ~(word >> 1) & (word >> 2) & 0xFFFFFFFFu;
        while (starts != 0) {
            unsigned offset = static_cast<unsigned>(__builtin_ctzll(starts));
            starts &= starts - 1;
            uint64_t position = base + offset;
            if (position >= to_bit)
                return UINT64_MAX;
            uint64_t first_bits = bits_at(input, input_length, position);
            if (!header_start_fits(first_bits) ||
                !precode_complete(input, input_length, position, first_bits))
                continue;
            SpanBits reader = span_at(input, input_length, position + 3);
            if (read_block_codes(reader, codes))
                return position;
        }
    }
    return UINT64_MAX;
}
