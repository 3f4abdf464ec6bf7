// The deflate adapters on hand-made streams at the edge of validity, each
// beside its valid neighbour. The adapters' results are zlib's; these are
// the places where deflate decoders are known to disagree on what they
// accept (another decoder put behind the adapters must give the same
// answers):
//   - header counts past the alphabets: HLIT above 286, HDIST above 30;
//   - a run of code lengths that ends past HLIT + HDIST;
//   - the fixed code's literal/length symbols 286 and 287 and distance
//     symbols 30 and 31, which have codewords but no meaning;
//   - a code with one codeword of one bit, whose other codeword is unused;
//   - a block with no distance code that sends a match anyway;
//   - a literal/length code whose lengths leave codewords unused, or ask
//     for more than there are;
//   - the zlib header's window size, preset dictionary flag and check bits;
//   - the doubts above that a symbol raises, and a distance past the start
//     of the output, met again after hundreds of literals with hundreds
//     more to come, where a decoder runs at full speed, beside matches
//     that reach back one, three and nine bytes there.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

#include "codec/inflate_adapters.h"
#include "codec/strict_inflate.h"
#include "deflate_bit_writer.h"
#include "guarded_output.h"
#include "deflate_helpers.h"

namespace {

using veqtest::canonical_codes;
using veqtest::CodeLengthSymbol;
using veqtest::Codeword;
using veqtest::DeflateBitWriter;

constexpr unsigned end_of_block = 256;
constexpr unsigned length_3 = 257;  // match length 3, no extra bits

struct SmallCode {
    std::vector<Codeword> litlen;
    std::vector<Codeword> distance;
};

// The header of a final dynamic block whose literal/length code is 'a', 'b',
// end of block and length 3 in two bits each. `litlen_count` and
// `distance_count` lengths are sent, every other one 0; the distance code
// lengths begin with `distance_lengths`.

SmallCode put_small_code_header(DeflateBitWriter& writer, unsigned litlen_count,
                                unsigned distance_count, std::vector<uint8_t> distance_lengths)
{
    std::vector<uint8_t> litlen_lengths(litlen_count, 0);
    litlen_lengths.at('a') = 2;
    litlen_lengths.at('b') = 2;
    litlen_lengths.at(end_of_block) = 2;
    litlen_lengths.at(length_3) = 2;
    distance_lengths.resize(distance_count, 0);
    std::vector<uint8_t> all_lengths = litlen_lengths;
    all_lengths.insert(all_lengths.end(), distance_lengths.begin(), distance_lengths.end());
    veqtest::put_dynamic_header(writer, true, litlen_count, distance_count,
                                veqtest::plain_precode(), veqtest::plain_code_lengths(all_lengths));
    return SmallCode{canonical_codes(litlen_lengths), canonical_codes(distance_lengths)};
}

// 'a', then a match of length 3 at distance 1: "aaaa", 4 bytes.
std::string small_code_block(unsigned litlen_count, unsigned distance_count)
{
    DeflateBitWriter writer;
    SmallCode code = put_small_code_header(writer, litlen_count, distance_count, {1, 1});
    writer.put_code(code.litlen['a']);
    writer.put_code(code.litlen[length_3]);
    writer.put_code(code.distance[0]);
    writer.put_code(code.litlen[end_of_block]);
    return writer.finish();
}

// 'a', then, when `distance_bit` is given, a match of length 3 whose
// distance is sent as that one bit, then end of block. The distance code is
// one codeword of one bit ({1}: bit 0 is its codeword, bit 1 is unused) or
// none at all ({0}: no distance can be coded).
std::string one_bit_distance_block(std::vector<uint8_t> distance_lengths,
                                   std::optional<uint32_t> distance_bit)
{
    DeflateBitWriter writer;
    SmallCode code = put_small_code_header(writer, 258, 1, std::move(distance_lengths));
    writer.put_code(code.litlen['a']);
    if (distance_bit) {
        writer.put_code(code.litlen[length_3]);
        writer.put_bits(*distance_bit, 1);
    }
    writer.put_code(code.litlen[end_of_block]);
    return writer.finish();
}

// Literal/length code of end of block alone, in one bit; the block sends
// that codeword (0) or the unused one (1).
std::string single_litlen_codeword_block(uint32_t sent_bit)
{
    std::vector<uint8_t> lengths(257 + 1, 0);
    lengths[end_of_block] = 1;
    DeflateBitWriter writer;
    veqtest::put_dynamic_header(writer, true, 257, 1, veqtest::plain_precode(),
                                veqtest::plain_code_lengths(lengths));
    writer.put_bits(sent_bit, 1);
    return writer.finish();
}

// Literal/length code of 'a', 'b' and end of block with the given lengths
// (one distance code of one bit); the block sends "ab" and ends. Lengths
// 1, 2, 2 make a complete code; 2, 2, 2 leave a codeword unused; 1, 1, 2
// ask for more codewords than there are.
std::string three_symbol_block(uint8_t a_length, uint8_t b_length, uint8_t end_length)
{
    std::vector<uint8_t> lengths(257, 0);
    lengths['a'] = a_length;
    lengths['b'] = b_length;
    lengths[end_of_block] = end_length;
    std::vector<uint8_t> all_lengths = lengths;
    all_lengths.push_back(1);
    DeflateBitWriter writer;
    veqtest::put_dynamic_header(writer, true, 257, 1, veqtest::plain_precode(),
                                veqtest::plain_code_lengths(all_lengths));
    std::vector<Codeword> code = canonical_codes(lengths);
    writer.put_code(code['a']);
    writer.put_code(code['b']);
    writer.put_code(code[end_of_block]);
    return writer.finish();
}

// Code lengths sent with repeats: 'a' and end of block get one bit each,
// HDIST is 4, and the distance lengths are one 2 and a repeat of it
// `repeat_count` times: 3 fills the four exactly, 4 runs one past them.
// The block then holds 'a' (bit 0) and end of block (bit 1).
std::string repeated_lengths_block(uint32_t repeat_count)
{
    std::vector<uint8_t> precode(veqtest::precode_symbol_count, 0);
    for (size_t length = 0; length <= 13; ++length)
        precode[length] = 4;
    precode[16] = 4;
    precode[18] = 4;  // sixteen 4-bit codewords: a complete precode
    std::vector<CodeLengthSymbol> lengths = {
        {18, 97 - 11},  // literals 0-96: zero
        {1, 0},         // 'a' (97)
        {18, 138 - 11}, // 98-235: zero
        {18, 20 - 11},  // 236-255: zero
        {1, 0},         // end of block (256)
        {2, 0},         // distance 0
        {16, repeat_count - 3},
    };
    DeflateBitWriter writer;
    veqtest::put_dynamic_header(writer, true, 257, 4, precode, lengths);
    writer.put_bits(0, 1);
    writer.put_bits(1, 1);
    return writer.finish();
}

// Fixed block: 'a', then length symbol `length_symbol` at distance 1, end
// of block. Symbol 285 is a match of 258.
std::string fixed_length_symbol_block(unsigned length_symbol)
{
    DeflateBitWriter writer;
    writer.put_bits(1, 1);  // BFINAL
    writer.put_bits(1, 2);  // BTYPE 1: fixed codes
    writer.put_code(veqtest::fixed_litlen_code('a'));
    writer.put_code(veqtest::fixed_litlen_code(length_symbol));
    writer.put_code(veqtest::fixed_distance_code(0));
    writer.put_code(veqtest::fixed_litlen_code(end_of_block));
    return writer.finish();
}

// Literals before and after the symbol under test: enough output and input
// on both sides that a fast decoder meets the symbol in its fast loop.
constexpr unsigned long_run = 400;

// Fixed block: `long_run` times 'a', then length symbol `length_symbol`
// (when it is one, distance symbol `distance_symbol` with `extra_bits` zero
// extra bits), then `long_run` times 'b' and end of block.
std::string fixed_symbol_in_long_run(unsigned length_symbol, unsigned distance_symbol = 0,
                                     unsigned extra_bits = 0)
{
    DeflateBitWriter writer;
    writer.put_bits(1, 1);  // BFINAL
    writer.put_bits(1, 2);  // BTYPE 1: fixed codes
    for (unsigned index = 0; index < long_run; ++index)
        writer.put_code(veqtest::fixed_litlen_code('a'));
    writer.put_code(veqtest::fixed_litlen_code(length_symbol));
    if (length_symbol <= 285) {
        writer.put_code(veqtest::fixed_distance_code(distance_symbol));
        writer.put_bits(0, extra_bits);
    }
    for (unsigned index = 0; index < long_run; ++index)
        writer.put_code(veqtest::fixed_litlen_code('b'));
    writer.put_code(veqtest::fixed_litlen_code(end_of_block));
    return writer.finish();
}

// The small code without a distance code: `long_run` times 'a', then, when
// `with_match`, a match of length 3 (its distance one bit), then `long_run`
// times 'b' and end of block.
std::string no_distance_code_long_run(bool with_match)
{
    DeflateBitWriter writer;
    SmallCode code = put_small_code_header(writer, 258, 1, {0});
    for (unsigned index = 0; index < long_run; ++index)
        writer.put_code(code.litlen['a']);
    if (with_match) {
        writer.put_code(code.litlen[length_3]);
        writer.put_bits(0, 1);
    }
    for (unsigned index = 0; index < long_run; ++index)
        writer.put_code(code.litlen['b']);
    writer.put_code(code.litlen[end_of_block]);
    return writer.finish();
}

constexpr uint16_t far_stored_length = 30000;

// A stored block of 30000 bytes, then a fixed block with one match of
// length 3 coded with distance symbol `distance_symbol` and 13 zero extra
// bits. Symbol 29 is distance 24577, within the 30000 bytes.
std::string fixed_distance_symbol_stream(unsigned distance_symbol)
{
    DeflateBitWriter writer;
    writer.put_bits(0, 1);  // BFINAL
    writer.put_bits(0, 2);  // BTYPE 0: stored
    writer.align_to_byte();
    writer.put_bits(far_stored_length, 16);
    writer.put_bits(static_cast<uint16_t>(~far_stored_length), 16);
    writer.put_bytes(std::string(far_stored_length, 'x'));
    writer.put_bits(1, 1);
    writer.put_bits(1, 2);
    writer.put_code(veqtest::fixed_litlen_code(length_3));
    writer.put_code(veqtest::fixed_distance_code(distance_symbol));
    writer.put_bits(0, 13);
    writer.put_code(veqtest::fixed_litlen_code(end_of_block));
    return writer.finish();
}

// zlib wrapper around a final stored block holding "hi": the two header
// bytes CMF (method in the low four bits, log2 of the window size - 8 in
// the high four) and FLG (FDICT in bit 5, FCHECK in the low five bits
// making CMF * 256 + FLG a multiple of 31), the block, the Adler-32 of
// "hi" most significant byte first, then `after` (a preset dictionary's
// id sits between header and block, and is not written here).
std::string zlib_wrapped_hi(uint8_t cmf, uint8_t flags, const std::string& after = "")
{
    uint8_t flg = flags & 0xE0;
    flg = static_cast<uint8_t>(flg + (31 - (cmf * 256 + flg) % 31) % 31);
    std::string stream = {static_cast<char>(cmf), static_cast<char>(flg)};
    stream += std::string("\x01\x02\x00\xFD\xFF", 5) + "hi";
    uLong check = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>("hi"), 2);
    for (int shift = 24; shift >= 0; shift -= 8)
        stream.push_back(static_cast<char>((check >> shift) & 0xFF));
    return stream + after;
}

std::string with_check_bits_off(std::string stream)
{
    stream[1] = static_cast<char>(stream[1] ^ 0x01);
    return stream;
}

std::string without_last_byte(std::string stream)
{
    stream.pop_back();
    return stream;
}

using Adapter = int (*)(const uint8_t*, uint32_t, uint8_t*, uint32_t);

struct EdgeCase {
    const char* name;
    Adapter adapter;
    std::string input;
    uint32_t capacity;
    int expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const EdgeCase& c, std::ostream* out) { *out << c.name; }

std::vector<EdgeCase> edge_cases()
{
    const uint32_t far_size = far_stored_length + 3;
    const uint32_t long_size = 2 * long_run + 258;
    const int long_count = static_cast<int>(long_size);
    const int runs_count = static_cast<int>(2 * long_run);
    return {
        {"hlit_286_hdist_30", inflate_raw, small_code_block(286, 30), 16, 4},
        {"hlit_287", inflate_raw, small_code_block(287, 30), 16, -1},
        {"hlit_288", inflate_raw, small_code_block(288, 30), 16, -1},
        {"hdist_31", inflate_raw, small_code_block(286, 31), 16, -1},
        {"hdist_32", inflate_raw, small_code_block(286, 32), 16, -1},
        {"repeat_fills_the_lengths", inflate_raw, repeated_lengths_block(3), 16, 1},
        {"repeat_runs_past_the_lengths", inflate_raw, repeated_lengths_block(4), 16, -1},
        {"fixed_length_symbol_285", inflate_raw, fixed_length_symbol_block(285), 300, 259},
        {"fixed_length_symbol_286", inflate_raw, fixed_length_symbol_block(286), 300, -1},
        {"fixed_length_symbol_287", inflate_raw, fixed_length_symbol_block(287), 300, -1},
        {"fixed_distance_symbol_29", inflate_raw, fixed_distance_symbol_stream(29), far_size,
         static_cast<int>(far_size)},
        {"fixed_distance_symbol_30", inflate_raw, fixed_distance_symbol_stream(30), far_size, -1},
        {"fixed_distance_symbol_31", inflate_raw, fixed_distance_symbol_stream(31), far_size, -1},
        {"single_litlen_codeword_sent", inflate_raw, single_litlen_codeword_block(0), 16, 0},
        {"single_litlen_unused_codeword", inflate_raw, single_litlen_codeword_block(1), 16, -1},
        {"single_distance_codeword_sent", inflate_raw, one_bit_distance_block({1}, 0), 16, 4},
        {"single_distance_unused_codeword", inflate_raw, one_bit_distance_block({1}, 1), 16, -1},
        {"no_distance_code_literals_only", inflate_raw, one_bit_distance_block({0}, {}), 16, 1},
        {"no_distance_code_with_match", inflate_raw, one_bit_distance_block({0}, 0), 16, -1},
        // The window size is not checked against the distances; above 32 KiB
        // (CINFO 8) it is refused.
        {"litlen_code_complete", inflate_raw, three_symbol_block(1, 2, 2), 16, 2},
        {"litlen_code_incomplete", inflate_raw, three_symbol_block(2, 2, 2), 16, -1},
        {"litlen_code_oversubscribed", inflate_raw, three_symbol_block(1, 1, 2), 16, -1},
        {"zlib_window_32k", inflate_zlib, zlib_wrapped_hi(0x78, 0), 16, 2},
        {"zlib_window_256", inflate_zlib, zlib_wrapped_hi(0x08, 0), 16, 2},
        {"zlib_window_64k", inflate_zlib, zlib_wrapped_hi(0x88, 0), 16, -1},
        {"zlib_compression_method_7", inflate_zlib, zlib_wrapped_hi(0x77, 0), 16, -1},
        {"zlib_level_bits_ignored", inflate_zlib, zlib_wrapped_hi(0x78, 0xC0), 16, 2},
        // zlib asks for the dictionary, which no entry can supply.
        {"zlib_preset_dictionary", inflate_zlib, zlib_wrapped_hi(0x78, 0x20), 16, -1},
        {"zlib_check_bits_off", inflate_zlib, with_check_bits_off(zlib_wrapped_hi(0x78, 0)), 16,
         -1},
        {"zlib_trailer_cut_short", inflate_zlib, without_last_byte(zlib_wrapped_hi(0x78, 0)), 16,
         -1},
        {"zlib_bytes_after_trailer", inflate_zlib, zlib_wrapped_hi(0x78, 0, "xyz"), 16, 2},
        {"zlib_output_fills_capacity", inflate_zlib, zlib_wrapped_hi(0x78, 0), 2, 2},
        // Symbol 285 is a match of 258; distance symbols 0, 2 and 6 are
        // distances 1, 3 and 9 (with zero extra bits), 29 is 24577.
        {"long_run_match_at_distance_1", inflate_raw, fixed_symbol_in_long_run(285, 0),
         long_size, long_count},
        {"long_run_match_at_distance_3", inflate_raw, fixed_symbol_in_long_run(285, 2),
         long_size, long_count},
        {"long_run_match_at_distance_9", inflate_raw, fixed_symbol_in_long_run(285, 6, 2),
         long_size, long_count},
        {"long_run_match_past_the_start", inflate_raw, fixed_symbol_in_long_run(285, 29, 13),
         long_size, -1},
        {"long_run_length_symbol_286", inflate_raw, fixed_symbol_in_long_run(286), long_size,
         -1},
        {"long_run_length_symbol_287", inflate_raw, fixed_symbol_in_long_run(287), long_size,
         -1},
        {"long_run_distance_symbol_30", inflate_raw, fixed_symbol_in_long_run(285, 30, 13),
         long_size, -1},
        {"long_run_distance_symbol_31", inflate_raw, fixed_symbol_in_long_run(285, 31, 13),
         long_size, -1},
        {"long_run_no_distance_code_literals_only", inflate_raw,
         no_distance_code_long_run(false), long_size, runs_count},
        {"long_run_no_distance_code_with_match", inflate_raw, no_distance_code_long_run(true),
         long_size, -1},
    };
}

class InflateEdgeStreamTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(InflateEdgeStreamTest, GivesZlibsAnswer)
{
    const EdgeCase& c = GetParam();
    std::vector<uint8_t> input(c.input.begin(), c.input.end());
    veqtest::GuardedOutput output(c.capacity);

    int result = c.adapter(input.data(), static_cast<uint32_t>(input.size()), output.data(),
                           output.capacity());

    EXPECT_EQ(result, c.expected);
    EXPECT_TRUE(output.guard_intact());
}

// The same answer from the piecewise decoder, one byte of input and of
// output room at a time and all at once.
TEST_P(InflateEdgeStreamTest, GivesZlibsAnswerInPieces)
{
    const EdgeCase& c = GetParam();
    int window_bits = c.adapter == inflate_raw ? -15 : 15;
    for (size_t piece : {size_t{1}, c.input.size() + c.capacity + 1}) {
        std::string output;
        EXPECT_EQ(veqtest::inflate_in_pieces(window_bits, c.input, c.capacity, piece, piece,
                                             &output),
                  c.expected)
            << "pieces of " << piece;
    }
}

// A decoder that accepts more than zlib shows it at exactly the size it
// decodes such a stream to, which is where the strict decoder in front of
// zlib is trusted: at every capacity up to the case's and at 259 (the
// fixed-code matches of 258), the adapter gives what one zlib call on a
// fresh stream gives, and so does the strict decoder wherever it answers.
TEST_P(InflateEdgeStreamTest, GivesZlibsAnswerAtEveryCapacity)
{
    const EdgeCase& c = GetParam();
    int window_bits = c.adapter == inflate_raw ? -15 : 15;
    std::vector<uint32_t> capacities = {259, c.capacity};
    for (uint32_t capacity = 0; capacity <= 16; ++capacity)
        capacities.push_back(capacity);
    std::vector<uint8_t> input(c.input.begin(), c.input.end());
    StrictInflateTables* tables = strict_inflate_tables_make();
    ASSERT_NE(tables, nullptr);
    for (uint32_t capacity : capacities) {
        std::string expected;
        int64_t expected_count =
            veqtest::inflate_at_once(window_bits, c.input, capacity, &expected);
        veqtest::GuardedOutput output(capacity);
        int result = c.adapter(input.data(), static_cast<uint32_t>(input.size()), output.data(),
                               output.capacity());
        EXPECT_EQ(result, expected_count) << "capacity " << capacity;
        EXPECT_TRUE(output.guard_intact()) << "capacity " << capacity;
        if (result >= 0 && result == expected_count) {
            EXPECT_EQ(output.prefix(static_cast<uint32_t>(result)), expected)
                << "capacity " << capacity;
        }
        veqtest::GuardedOutput strict_output(capacity);
        int64_t strict_count =
            strict_inflate(tables, window_bits > 0, input.data(),
                           static_cast<uint32_t>(input.size()), strict_output.data(), capacity);
        EXPECT_TRUE(strict_output.guard_intact()) << "capacity " << capacity;
        if (strict_count >= 0) {
            EXPECT_EQ(strict_count, expected_count) << "capacity " << capacity;
            EXPECT_EQ(strict_output.prefix(static_cast<uint32_t>(strict_count)), expected)
                << "capacity " << capacity;
        }
    }
    strict_inflate_tables_free(tables);
}

INSTANTIATE_TEST_SUITE_P(EdgeStreams, InflateEdgeStreamTest, ::testing::ValuesIn(edge_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
