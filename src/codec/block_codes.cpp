// The codes of a deflate block (see block_codes.h).
#include "codec/block_codes.h"

#include <cstring>

namespace {

constexpr unsigned longest_code = 15;
constexpr unsigned precode_root_bits = 7; // precode codewords are at most 7 bits

constexpr uint32_t make_entry(CodeKind kind, unsigned length, unsigned extra, uint32_t value)
{
    return length | (static_cast<uint32_t>(kind) << 4) | (extra << 8) | (value << 16);
}

const uint16_t length_bases[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t length_extras[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t distance_bases[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                     33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                     1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t distance_extras[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                     6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

uint32_t litlen_symbol(unsigned symbol, unsigned length)
{
    if (symbol < 256)
        return make_entry(CodeKind::literal, length, 0, symbol);
    if (symbol == 256)
        return make_entry(CodeKind::end_of_block, length, 0, 0);
    if (symbol <= 285)
        return make_entry(CodeKind::length, length, length_extras[symbol - 257],
                          length_bases[symbol - 257]);
    return make_entry(CodeKind::invalid, length, 0, 0); // 286 and 287 of the fixed code
}

uint32_t distance_symbol(unsigned symbol, unsigned length)
{
    if (symbol < 30)
        return make_entry(CodeKind::distance, length, distance_extras[symbol],
                          distance_bases[symbol]);
    return make_entry(CodeKind::invalid, length, 0, 0); // 30 and 31 of the fixed code
}

uint32_t precode_symbol(unsigned symbol, unsigned length)
{
    return make_entry(CodeKind::literal, length, 0, symbol);
}

// Fills `table` for a complete code of `lengths` (checked by the caller):
// codewords of at most `root_bits` bits in the root, longer ones in
// subtables of the longest's extra bits behind it.
void fill_table(uint32_t* table, unsigned root_bits, const uint8_t* lengths, unsigned count,
                uint32_t (*entry_of)(unsigned, unsigned))
{
    unsigned per_length[longest_code + 1] = {};
    unsigned longest = 0;
    for (unsigned symbol = 0; symbol < count; ++symbol) {
        ++per_length[lengths[symbol]];
        if (lengths[symbol] > longest)
            longest = lengths[symbol];
    }
    // The first codeword of each length, as the format assigns them.
    uint32_t next_code[longest_code + 2] = {};
    uint32_t code = 0;
    for (unsigned length = 1; length <= longest_code; ++length) {
        code = (code + per_length[length - 1] * (length > 1 ? 1 : 0)) << 1;
        next_code[length] = code;
    }
    const unsigned sub_bits = longest > root_bits ? longest - root_bits : 0;
    const uint32_t root_size = 1u << root_bits;
    uint32_t next_free = root_size;
    // Subtables are keyed by the reversed root prefix; each is made when its
    // first codeword is placed.
    uint32_t subtable_of[1u << litlen_root_bits] = {};
    for (unsigned symbol = 0; symbol < count; ++symbol) {
        unsigned length = lengths[symbol];
        if (length == 0)
            continue;
        uint32_t codeword = next_code[length]++;
        uint32_t reversed = 0;
        for (unsigned bit = 0; bit < length; ++bit)
            reversed |= ((codeword >> bit) & 1) << (length - 1 - bit);
        uint32_t value = entry_of(symbol, length);
        if (length <= root_bits) {
            for (uint32_t slot = reversed; slot < root_size; slot += 1u << length)
                table[slot] = value;
            continue;
        }
        uint32_t prefix = reversed & (root_size - 1);
        if (subtable_of[prefix] == 0) {
            subtable_of[prefix] = next_free;
            table[prefix] = make_entry(CodeKind::subtable, 0, sub_bits, next_free);
            next_free += 1u << sub_bits;
        }
        uint32_t* sub = table + subtable_of[prefix];
        for (uint32_t slot = reversed >> root_bits; slot < (1u << sub_bits);
             slot += 1u << (length - root_bits))
            sub[slot] = value;
    }
}

void fill_empty(uint32_t* table, unsigned root_bits)
{
    for (uint32_t slot = 0; slot < (1u << root_bits); ++slot)
        table[slot] = make_entry(CodeKind::invalid, 1, 0, 0);
}

} // namespace

bool lengths_complete(const uint8_t* lengths, unsigned count)
{
    unsigned per_length[longest_code + 1] = {};
    for (unsigned symbol = 0; symbol < count; ++symbol)
        ++per_length[lengths[symbol]];
    int32_t left = 1;
    for (unsigned length = 1; length <= longest_code; ++length) {
        left = left * 2 - static_cast<int32_t>(per_length[length]);
        if (left < 0)
            return false;
    }
    return left == 0;
}

const BlockCodes& fixed_block_codes()
{
    static const BlockCodes* const codes = [] {
        auto* made = new BlockCodes;
        uint8_t lengths[288];
        for (unsigned symbol = 0; symbol < 288; ++symbol)
            lengths[symbol] = symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
        fill_table(made->litlen, litlen_root_bits, lengths, 288, litlen_symbol);
        uint8_t distance_lengths[32];
        memset(distance_lengths, 5, sizeof distance_lengths);
        fill_table(made->distance, distance_root_bits, distance_lengths, 32, distance_symbol);
        return made;
    }();
    return *codes;
}

bool read_block_codes(SpanBits& reader, BlockCodes* codes)
{
    static const uint8_t precode_order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                              11, 4,  12, 3, 13, 2, 14, 1, 15};
    span_refill(reader);
    unsigned litlen_count = span_take(reader, 5) + 257;
    unsigned distance_count = span_take(reader, 5) + 1;
    unsigned precode_count = span_take(reader, 4) + 4;
    if (litlen_count > 286 || distance_count > 30)
        return false;
    uint8_t precode_lengths[19] = {};
    for (unsigned index = 0; index < precode_count; ++index) {
        if (reader.count < 3)
            span_refill(reader);
        precode_lengths[precode_order[index]] = static_cast<uint8_t>(span_take(reader, 3));
    }
    if (!lengths_complete(precode_lengths, 19))
        return false;
    uint32_t precode[1u << precode_root_bits];
    fill_table(precode, precode_root_bits, precode_lengths, 19, precode_symbol);

    uint8_t lengths[286 + 30];
    unsigned total = litlen_count + distance_count;
    for (unsigned have = 0; have < total;) {
        span_refill(reader);
        uint32_t symbol = code_value(decode_code(precode, precode_root_bits, reader));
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
            times = 3 + span_take(reader, 2);
        } else if (symbol == 17) {
            times = 3 + span_take(reader, 3);
        } else {
            times = 11 + span_take(reader, 7);
        }
        if (times > total - have)
            return false;
        memset(lengths + have, repeated, times);
        have += times;
    }
    if (lengths[256] == 0 || !lengths_complete(lengths, litlen_count))
        return false;
    const uint8_t* distance_lengths = lengths + litlen_count;
    bool distance_empty = true;
    for (unsigned symbol = 0; symbol < distance_count; ++symbol)
        distance_empty = distance_empty && distance_lengths[symbol] == 0;
    if (!distance_empty && !lengths_complete(distance_lengths, distance_count))
        return false;
    fill_table(codes->litlen, litlen_root_bits, lengths, litlen_count, litlen_symbol);
    if (distance_empty)
        fill_empty(codes->distance, distance_root_bits);
    else
        fill_table(codes->distance, distance_root_bits, distance_lengths, distance_count,
                   distance_symbol);
    return span_within(reader);
}
