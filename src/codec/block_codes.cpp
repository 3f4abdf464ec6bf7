// The codes of a deflate block (see block_codes.h).
#include "codec/block_codes.h"

#include <cstring>

#include "codec/deflate_format.h"

namespace {

constexpr unsigned longest_code = 15;
constexpr unsigned precode_root_bits = 7; // precode codewords are at most 7 bits

constexpr uint32_t make_entry(CodeKind kind, unsigned length, unsigned extra, uint32_t value)
{
    return length | (static_cast<uint32_t>(kind) << 4) | (extra << 8) | (value << 16);
}

uint32_t litlen_symbol(unsigned symbol, unsigned length)
{
    if (symbol < 256)
        return make_entry(CodeKind::literal, length, 0, symbol);
    if (symbol == 256)
        return make_entry(CodeKind::end_of_block, length, 0, 0);
    if (symbol <= 285)
        return make_entry(CodeKind::length, length, deflate_format::length_extra[symbol - 257],
                          deflate_format::length_base[symbol - 257]);
    return make_entry(CodeKind::invalid, length, 0, 0); // 286 and 287 of the fixed code
}

uint32_t distance_symbol(unsigned symbol, unsigned length)
{
    if (symbol < 30)
        return make_entry(CodeKind::distance, length, deflate_format::distance_extra[symbol],
                          deflate_format::distance_base[symbol]);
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
    auto take = [&](unsigned count) { return span_take(reader, count); };
    deflate_format::DynamicCounts counts;
    uint8_t precode_lengths[deflate_format::precode_symbols];
    if (!deflate_format::read_counts_and_precode([&] { span_refill(reader); },
                                                 [&] { return reader.count; }, take, &counts,
                                                 precode_lengths))
        return false;
    if (!lengths_complete(precode_lengths, 19))
        return false;
    uint32_t precode[1u << precode_root_bits];
    fill_table(precode, precode_root_bits, precode_lengths, 19, precode_symbol);

    uint8_t lengths[deflate_format::max_litlen_codes + deflate_format::max_distance_codes];
    unsigned litlen_count = counts.litlen;
    unsigned distance_count = counts.distance;
    if (!deflate_format::read_code_lengths(
            litlen_count + distance_count, lengths,
            [&] {
                span_refill(reader);
                return true;
            },
            [&] { return code_value(decode_code(precode, precode_root_bits, reader)); }, take))
        return false;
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
