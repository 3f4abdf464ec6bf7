// The strict deflate decoder (see strict_inflate.h).
//
// What it refuses, beyond what zlib refuses:
//   - a Huffman code whose lengths leave codewords unused (zlib takes an
//     empty distance code, and a code of one codeword of one bit, and fails
//     only when the stream uses what is missing; here only the empty
//     distance code is taken, and a distance read from it is refused);
//   - a stream that ends before its last block, or whose trailer is cut;
//   - every stream zlib refuses: header counts past the alphabets, a repeat
//     with nothing to repeat or running past the lengths, no end-of-block
//     code, the fixed code's symbols 286, 287, 30 and 31, a distance past the
//     start of the output, a stored block whose length check fails, block
//     type 3, and for the zlib wrapper its header rules and Adler-32.
// So each stream it accepts is one zlib accepts, and decoding is defined by
// the format: the same bytes, the same count.
//
// Input is read through a 64-bit bit buffer (strict_inflate_parts.h). Near
// the end of the input it is filled with zero bytes that the stream must not
// reach: the bits a stream used are checked against the input's length
// wherever it ends, and a decoding that runs on into the zeros stops soon,
// as its output cannot outgrow the capacity.
#include "codec/strict_inflate.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <zlib.h>

#include "codec/deflate_format.h"
#include "codec/inflate_adapters.h"
#include "codec/strict_inflate_parts.h"

using namespace strict_inflate_parts;

namespace {

// --- table entries ------------------------------------------------------------
//
// One 32-bit entry per table slot, laid out so that decoding a symbol is one
// lookup and one shift:
//   bits 0-7   the bits the entry uses up: its codeword and the extra bits
//              that follow it (a length's or a distance's), 0 for a subtable
//              pointer, whose bits the subtable's entry uses up instead
//   bits 8-11  the codeword's length: the extra bits sit above it, so they
//              are (bits & mask(bits 0-7)) >> bits 8-11 of the bits before
//              the entry was used (a subtable pointer: its index bits)
//   bit 13     end of block; bit 14 subtable pointer; bit 15 either of them,
//              or alone a symbol no stream may use
//   bits 16-30 the literal, the base of a length or distance, the precode
//              symbol, or where a subtable starts
//   bit 31     a literal
// A length or distance entry has none of bits 12-15 set, so bits 8-15 are
// its codeword length as they stand.
constexpr uint32_t literal_flag = 1u << 31;
constexpr uint32_t exceptional_flag = 1u << 15;
constexpr uint32_t subtable_flag = 1u << 14;
constexpr uint32_t end_of_block_flag = 1u << 13;

constexpr uint32_t make_entry(uint32_t flags, uint32_t value, uint32_t code_length,
                              uint32_t extra)
{
    return flags | (value << 16) | (code_length << 8) | (code_length + extra);
}
constexpr uint32_t invalid_entry(uint32_t code_length)
{
    return make_entry(exceptional_flag, 0, code_length, 0);
}
constexpr uint32_t subtable_entry(uint32_t start, uint32_t index_bits)
{
    return exceptional_flag | subtable_flag | (start << 16) | (index_bits << 8);
}
inline uint32_t used_bits_of(uint32_t e) { return e & 0xFF; }
inline uint32_t code_length_of(uint32_t e) { return (e >> 8) & 0xF; }
inline uint32_t value_of(uint32_t e) { return (e >> 16) & 0x7FFF; }
inline uint8_t literal_of(uint32_t e) { return static_cast<uint8_t>(e >> 16); }

// The value of a length or distance entry, from `bits` as they were before
// the entry was used: its base plus the extra bits above its codeword.
inline uint32_t with_extra(uint32_t e, uint64_t bits)
{
    uint32_t taken = static_cast<uint32_t>(bits) & ((1u << used_bits_of(e)) - 1);
    return (e >> 16) + (taken >> static_cast<uint8_t>(e >> 8));
}

constexpr unsigned max_code_length = 15;
// A length entry uses at most 15 + 5 bits, a distance entry 15 + 13.
constexpr unsigned max_litlen_bits = 20;
constexpr unsigned max_distance_bits = 28;
// 11 bits hold every literal of most real codes in the root table, whose
// 8 KiB stay in the first-level cache with the distance table's 1 KiB.
constexpr unsigned litlen_root = 11;
constexpr unsigned distance_root = 8;
constexpr unsigned precode_root = 7; // precode codewords are at most 7 bits

// Root table plus the most subtables a code can need: one of
// 2^(15 - root) entries per codeword longer than the root.
constexpr unsigned litlen_table_size = (1u << litlen_root) + 288 * (1u << (15 - litlen_root));
constexpr unsigned distance_table_size =
    (1u << distance_root) + 32 * (1u << (15 - distance_root));
static_assert(litlen_table_size < (1u << 15) && distance_table_size < (1u << 15),
              "subtable starts fit an entry's value");

using deflate_format::distance_base;
using deflate_format::distance_extra;
using deflate_format::length_base;
using deflate_format::length_extra;

uint32_t litlen_entry(unsigned symbol, unsigned code_length)
{
    if (symbol < 256)
        return make_entry(literal_flag, symbol, code_length, 0);
    if (symbol == 256)
        return make_entry(exceptional_flag | end_of_block_flag, 0, code_length, 0);
    if (symbol <= 285)
        return make_entry(0, length_base[symbol - 257], code_length, length_extra[symbol - 257]);
    return invalid_entry(code_length);
}

uint32_t distance_entry(unsigned symbol, unsigned code_length)
{
    if (symbol < 30)
        return make_entry(0, distance_base[symbol], code_length, distance_extra[symbol]);
    return invalid_entry(code_length);
}

uint32_t precode_entry(unsigned symbol, unsigned code_length)
{
    return make_entry(0, symbol, code_length, 0);
}

// The next codeword of `length` bits after `reversed`, both with their bits
// in the order the stream gives them (the codeword's first bit lowest):
// adding one at the codeword's last bit, carrying towards its first. A
// longer codeword that follows is the same number with zeros appended.
inline uint32_t next_reversed(uint32_t reversed, unsigned length)
{
    uint32_t bit = 1u << (length - 1);
    while ((reversed & bit) != 0) {
        reversed ^= bit;
        bit >>= 1;
    }
    return reversed | bit;
}

// Fills `table` for the code of `lengths`. True for a complete code; an
// empty one too when `empty_allowed`, whose every entry is invalid. Any
// other code (over-subscribed or incomplete) is refused.
bool build_table(uint32_t* table, unsigned root, const uint8_t* lengths, unsigned symbol_count,
                 uint32_t (*entry_of)(unsigned, unsigned), bool empty_allowed)
{
    unsigned count[max_code_length + 1] = {};
    unsigned longest = 0;
    for (unsigned symbol = 0; symbol < symbol_count; ++symbol) {
        ++count[lengths[symbol]];
        if (lengths[symbol] > longest)
            longest = lengths[symbol];
    }
    if (longest == 0) {
        if (!empty_allowed)
            return false;
        for (unsigned index = 0; index < (1u << root); ++index)
            table[index] = invalid_entry(1);
        return true;
    }
    int32_t left = 1;
    for (unsigned length = 1; length <= max_code_length; ++length) {
        left = left * 2 - static_cast<int32_t>(count[length]);
        if (left < 0)
            return false;
    }
    if (left != 0)
        return false;

    // Symbols in canonical order: by length, then by symbol.
    unsigned offset[max_code_length + 2] = {};
    for (unsigned length = 1; length <= max_code_length; ++length)
        offset[length + 1] = offset[length] + count[length];
    uint16_t sorted[288];
    for (unsigned symbol = 0; symbol < symbol_count; ++symbol)
        if (lengths[symbol] != 0)
            sorted[offset[lengths[symbol]]++] = static_cast<uint16_t>(symbol);
    unsigned used = symbol_count - count[0];

    // Codewords up to the root's length fill the table as it grows: with
    // the table as long as the codewords being placed, each takes one slot,
    // and each time they grow a bit, the table doubles by a copy of itself,
    // so the shorter ones' entries fill every slot that starts with them.
    // Slots of longer codewords hold copies until those are placed.
    const uint32_t root_size = 1u << root;
    unsigned index = 0;
    uint32_t reversed = 0;
    unsigned table_bits = lengths[sorted[0]]; // at most the root: the code is complete
    for (; index < used && lengths[sorted[index]] <= root; ++index) {
        unsigned symbol = sorted[index];
        unsigned length = lengths[symbol];
        for (; table_bits < length; ++table_bits)
            memcpy(table + (1u << table_bits), table, sizeof(uint32_t) << table_bits);
        table[reversed] = entry_of(symbol, length);
        reversed = next_reversed(reversed, length);
    }
    for (; table_bits < root; ++table_bits)
        memcpy(table + (1u << table_bits), table, sizeof(uint32_t) << table_bits);

    // Longer codewords go to subtables indexed by their bits past the root,
    // all of one size, whose entries use up the whole codeword.
    const unsigned sub_bits = longest > root ? longest - root : 0;
    uint32_t next_free = root_size;
    uint32_t current_prefix = root_size; // none yet
    uint32_t current_offset = 0;
    for (; index < used; ++index) {
        unsigned symbol = sorted[index];
        unsigned length = lengths[symbol];
        uint32_t value = entry_of(symbol, length);
        uint32_t prefix = reversed & (root_size - 1);
        if (prefix != current_prefix) {
            current_prefix = prefix;
            current_offset = next_free;
            next_free += 1u << sub_bits;
            table[prefix] = subtable_entry(current_offset, sub_bits);
        }
        for (uint32_t slot = reversed >> root; slot < (1u << sub_bits);
             slot += 1u << (length - root))
            table[current_offset + slot] = value;
        reversed = next_reversed(reversed, length);
    }
    return true;
}

// Where in the table the entry for `bits` lies, given its root entry
// `pointer` to a subtable: the subtable is indexed by the bits past the root.
inline uint32_t subtable_slot(uint32_t pointer, unsigned root, uint64_t bits)
{
    uint32_t index_mask = (1u << code_length_of(pointer)) - 1;
    return value_of(pointer) + (static_cast<uint32_t>(bits >> root) & index_mask);
}

// The entry for the next symbol, in the root table or its subtable.
inline uint32_t look_up(const uint32_t* table, unsigned root, uint64_t bits)
{
    uint32_t e = table[bits & ((1u << root) - 1)];
    if ((e & subtable_flag) != 0)
        e = table[subtable_slot(e, root, bits)];
    return e;
}

// Decodes a symbol and uses up its bits (with any extra bits).
inline uint32_t decode_symbol(const uint32_t* table, unsigned root, BitReader& reader)
{
    uint32_t e = look_up(table, root, reader.bits);
    take_bits(reader, used_bits_of(e));
    return e;
}

} // namespace

// --- the decoder ----------------------------------------------------------------

struct StrictInflateTables {
    uint32_t litlen[litlen_table_size];
    uint32_t distance[distance_table_size];
    uint32_t precode[1u << precode_root];
};

namespace {

struct FixedTables {
    uint32_t litlen[litlen_table_size];
    uint32_t distance[distance_table_size];
};

const FixedTables& fixed_tables()
{
    static const FixedTables* const tables = [] {
        auto* made = new FixedTables;
        uint8_t lengths[288];
        for (unsigned symbol = 0; symbol < 288; ++symbol)
            lengths[symbol] = symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
        build_table(made->litlen, litlen_root, lengths, 288, litlen_entry, false);
        uint8_t distance_lengths[32];
        memset(distance_lengths, 5, sizeof distance_lengths);
        build_table(made->distance, distance_root, distance_lengths, 32, distance_entry, false);
        return made;
    }();
    return *tables;
}

// Copies a match of `length` bytes from `distance` back; both checked.
inline void copy_match(uint8_t* out, uint32_t distance, uint32_t length, const uint8_t* end)
{
    const uint8_t* from = out - distance;
    if (distance >= 8 && static_cast<size_t>(end - out) >= length + size_t{8}) {
        uint8_t* stop = out + length;
        do {
            memcpy(out, from, 8);
            out += 8;
            from += 8;
        } while (out < stop);
        return;
    }
    if (distance == 1) {
        memset(out, *from, length);
        return;
    }
    for (uint32_t index = 0; index < length; ++index)
        out[index] = from[index];
}

inline uint64_t load_word(const uint8_t* bytes)
{
    uint64_t word;
    memcpy(&word, bytes, 8);
    return word;
}
inline void store_word(uint8_t* bytes, uint64_t word) { memcpy(bytes, &word, 8); }

// The same with room to spare past the match (fast_output_margin): it may
// write up to 32 bytes (24 for a distance of 8 and more), or up to 7 past
// the match's end, of scratch that the symbols after it overwrite.
inline void copy_match_with_room(uint8_t* out, uint32_t distance, uint32_t length)
{
    const uint8_t* from = out - distance;
    uint8_t* const stop = out + length;
    if (distance >= 8) {
        // Each word read lies wholly before the word written. Most matches
        // are short: the first 24 bytes go without a test.
        store_word(out, load_word(from));
        store_word(out + 8, load_word(from + 8));
        store_word(out + 16, load_word(from + 16));
        out += 24;
        from += 24;
        while (out < stop) {
            store_word(out, load_word(from));
            out += 8;
            from += 8;
        }
    } else if (distance == 1) {
        uint64_t repeated = *from * uint64_t{0x0101010101010101};
        store_word(out, repeated);
        store_word(out + 8, repeated);
        store_word(out + 16, repeated);
        store_word(out + 24, repeated);
        out += 32;
        while (out < stop) {
            store_word(out, repeated);
            out += 8;
        }
    } else {
        // A word read from `distance` back is right in its first `distance`
        // bytes only: step by that much.
        do {
            store_word(out, load_word(from));
            out += distance;
            from += distance;
        } while (out < stop);
    }
}

} // namespace

namespace strict_inflate_parts {

const uint8_t* to_byte_boundary(BitReader& reader)
{
    take_bits(reader, reader.count & 7);
    if (!within_input(reader))
        return nullptr;
    const uint8_t* position = reader.next + reader.padding - reader.count / 8;
    reader.bits = 0;
    reader.count = 0;
    reader.padding = 0;
    reader.next = position;
    return position;
}

BlockCode fixed_code()
{
    const FixedTables& fixed = fixed_tables();
    return {fixed.litlen, fixed.distance};
}

BlockCode dynamic_code(const StrictInflateTables* tables)
{
    return {tables->litlen, tables->distance};
}

bool read_dynamic_header(BitReader& reader, StrictInflateTables* tables)
{
    auto take = [&](unsigned count) { return take_bits(reader, count); };
    deflate_format::DynamicCounts counts;
    uint8_t precode_lengths[deflate_format::precode_symbols];
    if (!deflate_format::read_counts_and_precode([&] { refill(reader); },
                                                 [&] { return reader.count; }, take, &counts,
                                                 precode_lengths))
        return false;
    if (!build_table(tables->precode, precode_root, precode_lengths, 19, precode_entry, false))
        return false;

    uint8_t lengths[deflate_format::max_litlen_codes + deflate_format::max_distance_codes];
    unsigned litlen_count = counts.litlen;
    unsigned distance_count = counts.distance;
    if (!deflate_format::read_code_lengths(
            litlen_count + distance_count, lengths,
            [&] {
                refill(reader);
                return reader.padding <= 8;
            },
            [&] { return value_of(decode_symbol(tables->precode, precode_root, reader)); }, take))
        return false;
    if (lengths[256] == 0)
        return false;
    return build_table(tables->litlen, litlen_root, lengths, litlen_count, litlen_entry, false) &&
           build_table(tables->distance, distance_root, lengths + litlen_count, distance_count,
                       distance_entry, true);
}

namespace {

// The fast loop runs while every symbol's bits and the words it reads ahead
// lie within the input, and every match's copy within the output: with
// 56 bits after a refill a round is at most two refills (16 bytes of
// input), and at most two literals and a match of 258 bytes whose copy may
// write 32 bytes past its start (copy_match_with_room), with room to spare.
constexpr ptrdiff_t fast_input_margin = 16;
constexpr ptrdiff_t fast_output_margin = 2 + 258 + 40;

// A hint for the branches a stream takes seldom (a subtable, the end of a
// block, a refusal), so that the compiler lays the common path out straight.
inline bool rarely(bool condition) { return __builtin_expect(condition, 0); }

// At least 56 valid bits afterwards; the input holds 8 bytes at `in`.
// `left` may carry borrows above its low byte, which alone counts.
inline void refill_fast(uint64_t& bits, uint32_t& left, const uint8_t*& in)
{
    bits |= load_64(in) << static_cast<uint8_t>(left);
    in += 7 - ((left >> 3) & 7);
    left |= 56;
}

// Uses up an entry's bits; `left` keeps its count in its low byte.
inline void use_bits(uint64_t& bits, uint32_t& left, uint32_t e)
{
    bits >>= static_cast<uint8_t>(e);
    left -= e;
}

// How a block ends at an exceptional entry that is no subtable pointer.
inline SymbolsEnd end_or_refusal(uint32_t e)
{
    return (e & end_of_block_flag) != 0 ? SymbolsEnd::end_of_block : SymbolsEnd::refused;
}

// The rounds of decode_symbols while both margins hold (the larger of the
// caller's and the fast loop's own): each round takes up to three literals
// from one refill, or up to two and a match, and looks the next entry up
// before it copies the match. Refuses as the careful loop does, with the
// doubtful symbol's bits used up.
SymbolsEnd fast_symbols(BitReader& reader, BlockCode code, Output& output,
                        ptrdiff_t input_margin, ptrdiff_t output_margin)
{
    static_assert(4 * litlen_root <= 56 && 3 * litlen_root + max_code_length <= 56,
                  "three literals and the next lookup fit one refill");
    const uint32_t* const litlen = code.litlen;
    const uint32_t* const distances = code.distance;
    constexpr uint32_t litlen_mask = (1u << litlen_root) - 1;
    constexpr uint32_t distance_mask = (1u << distance_root) - 1;
    const uint8_t* in = reader.next;
    uint64_t bits = reader.bits;
    uint32_t left = reader.count;
    uint8_t* out = output.next;
    uint8_t* const start = output.start;
    // The caller saw the margins hold: both lie within the buffers.
    const uint8_t* const in_stop = reader.end - input_margin;
    uint8_t* const out_stop = output.end - output_margin;
    SymbolsEnd ended = SymbolsEnd::paused;

    refill_fast(bits, left, in);
    uint32_t e = litlen[bits & litlen_mask];
    do {
        uint64_t saved = bits;
        use_bits(bits, left, e);
        if ((e & literal_flag) != 0) {
            *out++ = literal_of(e);
            e = litlen[bits & litlen_mask];
            saved = bits;
            use_bits(bits, left, e);
            if ((e & literal_flag) != 0) {
                *out++ = literal_of(e);
                e = litlen[bits & litlen_mask];
                saved = bits;
                use_bits(bits, left, e);
                if ((e & literal_flag) != 0) {
                    *out++ = literal_of(e);
                    e = litlen[bits & litlen_mask];
                    refill_fast(bits, left, in);
                    continue;
                }
            }
        }
        if (rarely((e & exceptional_flag) != 0)) {
            if ((e & subtable_flag) == 0) {
                ended = end_or_refusal(e);
                break;
            }
            // A pointer uses no bits: the subtable's entry uses the whole
            // codeword, from the same bits.
            e = litlen[subtable_slot(e, litlen_root, saved)];
            use_bits(bits, left, e);
            if ((e & literal_flag) != 0) {
                *out++ = literal_of(e);
                e = litlen[bits & litlen_mask];
                refill_fast(bits, left, in);
                continue;
            }
            if ((e & exceptional_flag) != 0) {
                ended = end_or_refusal(e);
                break;
            }
        }
        uint32_t length = with_extra(e, saved);
        // The root entry is looked up while the refill is under way: the
        // bits it needs are there already, and a refill leaves them as
        // they are.
        static_assert(2 * litlen_root + max_litlen_bits + distance_root <= 56,
                      "a distance's root bits are there after two literals and a length");
        e = distances[bits & distance_mask];
        refill_fast(bits, left, in);
        saved = bits;
        if (rarely((e & subtable_flag) != 0))
            e = distances[subtable_slot(e, distance_root, saved)];
        use_bits(bits, left, e);
        if (rarely((e & exceptional_flag) != 0)) {
            ended = SymbolsEnd::refused;
            break;
        }
        uint32_t distance = with_extra(e, saved);
        if (rarely(distance > static_cast<size_t>(out - start))) {
            ended = SymbolsEnd::refused;
            break;
        }
        // The next entry from the bits at hand (at least 56 - 28), then
        // the refill, both ahead of the copy.
        e = litlen[bits & litlen_mask];
        refill_fast(bits, left, in);
        copy_match_with_room(out, distance, length);
        out += length;
    } while (in <= in_stop && out <= out_stop);
    reader.next = in;
    reader.bits = bits;
    reader.count = static_cast<uint8_t>(left);
    output.next = out;
    return ended;
}

} // namespace

SymbolsEnd decode_symbols(BitReader& shared_reader, BlockCode code, Output& output,
                          ptrdiff_t input_margin, ptrdiff_t output_margin)
{
    // A copy of its own: the output's byte stores could otherwise be the
    // reader's fields as far as the compiler knows, and it would store and
    // load them around every byte.
    BitReader reader = shared_reader;
    ptrdiff_t fast_input = std::max(input_margin, fast_input_margin);
    ptrdiff_t fast_output = std::max(output_margin, fast_output_margin);
    if (reader.end - reader.next >= fast_input && output.end - output.next >= fast_output) {
        SymbolsEnd ended = fast_symbols(reader, code, output, fast_input, fast_output);
        bool margins_hold = reader.end - reader.next >= input_margin &&
                            output.end - output.next >= output_margin;
        if (ended != SymbolsEnd::paused || !margins_hold) {
            shared_reader = reader;
            return ended;
        }
    }

    // The careful loop, near the ends of the input and the output.
    const uint32_t* const litlen = code.litlen;
    const uint32_t* const distance = code.distance;
    uint8_t* out = output.next;
    uint8_t* const start = output.start;
    uint8_t* const end = output.end;
    SymbolsEnd ended = SymbolsEnd::paused;
    do {
        refill(reader);
        if (reader.padding > 8) {
            ended = SymbolsEnd::refused;
            break;
        }
        uint64_t saved = reader.bits;
        uint32_t e = decode_symbol(litlen, litlen_root, reader);
        // Literals run on while the buffer holds a whole entry's bits.
        bool room = true;
        while ((e & literal_flag) != 0) {
            if (out == end) {
                room = false;
                break;
            }
            *out++ = literal_of(e);
            if (reader.count < max_litlen_bits)
                break;
            saved = reader.bits;
            e = decode_symbol(litlen, litlen_root, reader);
        }
        if (!room) {
            ended = SymbolsEnd::refused;
            break;
        }
        if ((e & literal_flag) != 0)
            continue;
        if ((e & exceptional_flag) != 0) {
            ended = end_or_refusal(e);
            break;
        }
        uint32_t length = with_extra(e, saved);
        if (reader.count < max_distance_bits)
            refill(reader);
        saved = reader.bits;
        uint32_t d = decode_symbol(distance, distance_root, reader);
        if ((d & exceptional_flag) != 0) {
            ended = SymbolsEnd::refused;
            break;
        }
        uint32_t back = with_extra(d, saved);
        if (back > static_cast<size_t>(out - start) || length > static_cast<size_t>(end - out)) {
            ended = SymbolsEnd::refused;
            break;
        }
        copy_match(out, back, length, end);
        out += length;
    } while (reader.end - reader.next >= input_margin && end - out >= output_margin);
    output.next = out;
    shared_reader = reader;
    return ended;
}

} // namespace strict_inflate_parts

namespace {

bool copy_stored_block(BitReader& reader, Output& output)
{
    const uint8_t* position = to_byte_boundary(reader);
    if (position == nullptr || reader.end - position < 4)
        return false;
    int32_t stored_length = stored_block_length(position);
    if (stored_length < 0)
        return false;
    uint32_t length = static_cast<uint32_t>(stored_length);
    position += 4;
    if (static_cast<size_t>(reader.end - position) < length ||
        static_cast<size_t>(output.end - output.next) < length)
        return false;
    memcpy(output.next, position, length);
    output.next += length;
    reader.next = position + length;
    return true;
}

bool decode_blocks(BitReader& reader, StrictInflateTables* tables, Output& output)
{
    for (;;) {
        refill(reader);
        uint32_t last = take_bits(reader, 1);
        uint32_t type = take_bits(reader, 2);
        bool decoded = false;
        if (type == 0) {
            decoded = copy_stored_block(reader, output);
        } else if (type == 1) {
            decoded = decode_symbols(reader, fixed_code(), output, 0, 0) ==
                      SymbolsEnd::end_of_block;
        } else if (type == 2) {
            decoded = read_dynamic_header(reader, tables) &&
                      decode_symbols(reader, dynamic_code(tables), output, 0, 0) ==
                          SymbolsEnd::end_of_block;
        }
        if (!decoded || !within_input(reader))
            return false;
        if (last != 0)
            return true;
    }
}

} // namespace

StrictInflateTables* strict_inflate_tables_make()
{
    return new (std::nothrow) StrictInflateTables;
}

void strict_inflate_tables_free(StrictInflateTables* tables)
{
    delete tables;
}

uint32_t strict_inflate_tables_bytes()
{
    return sizeof(StrictInflateTables);
}

int64_t strict_inflate(StrictInflateTables* tables, bool zlib_wrapped, const uint8_t* input,
                       uint32_t input_length, uint8_t* output, uint32_t capacity)
{
    if (tables == nullptr || output == nullptr || capacity == 0)
        return -1;
    const uint8_t* body = input;
    uint32_t body_length = input_length;
    if (zlib_wrapped) {
        if (!has_zlib_header(input, input_length))
            return -1;
        body += 2;
        body_length -= 2;
    }
    BitReader reader{body, body, body + body_length};
    Output out{output, output, output + capacity};
    if (!decode_blocks(reader, tables, out))
        return -1;
    uint32_t produced = static_cast<uint32_t>(out.next - out.start);
    if (zlib_wrapped) {
        const uint8_t* trailer = to_byte_boundary(reader);
        if (trailer == nullptr || reader.end - trailer < 4)
            return -1;
        if (adler32(adler32(0, nullptr, 0), output, produced) != load_big_endian_32(trailer))
            return -1;
    }
    return produced;
}
