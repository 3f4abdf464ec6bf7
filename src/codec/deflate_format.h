// What deflate's own format fixes, for the codec's two decoders of it: the
// strict decoder of a whole stream (strict_inflate.h) and the decoder of a
// large stream's later chunks (span_inflate.h). Both read a dynamic block's
// header the same way, through the templates below, each with its own bit
// reader and tables.
#pragma once

#include <cstdint>
#include <cstring>

namespace deflate_format {

// Length symbols 257 to 285: the base length and the extra bits after it.
inline constexpr uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,   10,  11,  13,
                                             15, 17, 19, 23, 27, 31, 35,  43,  51,  59,
                                             67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Distance symbols 0 to 29.
inline constexpr uint16_t distance_base[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,    65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr uint8_t distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                               6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// A dynamic block gives HLIT + 257 literal/length code lengths and
// HDIST + 1 distance ones; more than 286 and 30 is an error (zlib's "too
// many length or distance symbols"). The code lengths are themselves coded
// with a precode of 19 symbols, whose HCLEN + 4 three-bit lengths come
// first, in this order.
constexpr unsigned max_litlen_codes = 286;
constexpr unsigned max_distance_codes = 30;
constexpr unsigned precode_symbols = 19;
inline constexpr uint8_t precode_order[precode_symbols] = {16, 17, 18, 0,  8, 7,  9, 6,  10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

struct DynamicCounts {
    unsigned litlen;
    unsigned distance;
    unsigned precode;
};

// Reads the 14 bits of counts and then the precode's lengths (those not
// given are 0), through a bit reader's `refill()` (to at least 56 bits),
// `held_bits()` and `take(bits)`. False, after the counts, when they ask
// for more codes than deflate has.
template <typename Refill, typename HeldBits, typename Take>
bool read_counts_and_precode(Refill refill, HeldBits held_bits, Take take, DynamicCounts* counts,
                             uint8_t precode_lengths[precode_symbols])
{
    refill();
    counts->litlen = take(5) + 257;
    counts->distance = take(5) + 1;
    counts->precode = take(4) + 4;
    if (counts->litlen > max_litlen_codes || counts->distance > max_distance_codes)
        return false;
    std::memset(precode_lengths, 0, precode_symbols);
    for (unsigned index = 0; index < counts->precode; ++index) {
        if (held_bits() < 3)
            refill();
        precode_lengths[precode_order[index]] = static_cast<uint8_t>(take(3));
    }
    return true;
}

// Reads `total` code lengths coded with the precode: 0 to 15 are a length,
// 16 repeats the one before 3 to 6 times, 17 gives 3 to 10 zeros and 18
// gives 11 to 138. A run may go on from the literal/length lengths into the
// distance ones, but not past the last. Each symbol is read after
// `refill()` (false: the reader is past its input, and the header fails),
// by `next_symbol()`, with its extra bits through `take(bits)`. False on a
// repeat with nothing before it or a run past the end.
template <typename Refill, typename NextSymbol, typename Take>
bool read_code_lengths(unsigned total, uint8_t* lengths, Refill refill, NextSymbol next_symbol,
                       Take take)
{
    for (unsigned have = 0; have < total;) {
        if (!refill())
            return false;
        uint32_t symbol = next_symbol();
        if (symbol < 16) {
            lengths[have++] = static_cast<uint8_t>(symbol);
            continue;
        }
        uint8_t repeated = 0;
        unsigned times;
        if (symbol == 16) {
            if (have == 0)
                return false;
            repeated = lengths[have - 1];
            times = 3 + take(2);
        } else if (symbol == 17) {
            times = 3 + take(3);
        } else {
            times = 11 + take(7);
        }
        if (times > total - have)
            return false;
        std::memset(lengths + have, repeated, times);
        have += times;
    }
    return true;
}

} // namespace deflate_format
