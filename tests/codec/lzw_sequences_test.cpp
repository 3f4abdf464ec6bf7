// The LZW decoder on hand-made streams: each case is a short code sequence
// whose output follows from the format rules alone (code packing, span
// entries, KwKwK, clear, the late widening, undefined codes, stop rules).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "codec/lzw.h"
#include "guarded_output.h"

namespace {

struct Code {
    uint32_t value;
    uint32_t width;
};

// Packs codes least-significant bit first, as the format stores them. The
// decoder reads a code only when it starts before the last two bytes, so the
// stream runs at least two bytes past the byte the last code starts in.
std::vector<uint8_t> pack_codes(const std::vector<Code>& codes)
{
    std::vector<uint8_t> bytes;
    uint64_t pending = 0;
    uint32_t pending_bits = 0;
    size_t last_code_byte = 0;
    for (const Code& code : codes) {
        last_code_byte = bytes.size();
        pending |= static_cast<uint64_t>(code.value) << pending_bits;
        pending_bits += code.width;
        for (; pending_bits >= 8; pending_bits -= 8, pending >>= 8)
            bytes.push_back(static_cast<uint8_t>(pending));
    }
    if (pending_bits > 0)
        bytes.push_back(static_cast<uint8_t>(pending));
    if (bytes.size() < last_code_byte + 3)
        bytes.resize(last_code_byte + 3, 0);
    return bytes;
}

std::vector<Code> nine_bit(const std::vector<uint32_t>& values)
{
    std::vector<Code> codes;
    for (uint32_t value : values)
        codes.push_back({value, 9});
    return codes;
}

std::vector<Code> operator+(std::vector<Code> first, const std::vector<Code>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// 255 nine-bit literals 'x': the first defines nothing, the other 254 define
// codes 258..511, so the decoder's next free code is then 512.
std::vector<Code> fill_nine_bit_codes()
{
    return nine_bit(std::vector<uint32_t>(255, 'x'));
}

struct SequenceCase {
    const char* name;
    std::vector<uint8_t> input;
    uint32_t capacity;
    std::string expected; // the output, whose length is the expected count
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const SequenceCase& c, std::ostream* out) { *out << c.name; }

std::vector<SequenceCase> sequence_cases()
{
    const std::string xs(255, 'x');
    return {
        // Two bytes cannot hold the three-byte window of a code.
        {"two_bytes_decode_nothing", {0x41, 0x02}, 16, ""},
        // Codes 65, 66, 258, 257. 258 is defined as AB when 66 is read. The
        // run stops after 258: the end code would start at byte 3, which is
        // not below 5 - 2, so it is never read and not needed.
        {"abab_without_reading_end_code", {0x41, 0x84, 0x08, 0x0C, 0x08}, 4, "ABAB"},
        // Codes 65, 258, 257: 258 is the code being defined, A plus the
        // first byte of its own expansion.
        {"kwkwk_code_being_defined", {0x41, 0x04, 0x06, 0x04}, 3, "AAA"},
        // Code 258 needs two more bytes than the one left; the run ends.
        {"abab_capacity_three_stops_at_two", {0x41, 0x84, 0x08, 0x0C, 0x08}, 3, "AB"},
        {"literal_that_does_not_fit_ends_run", pack_codes(nine_bit({65, 66, 67, 257})), 2,
         "AB"},
        {"end_code_stops_before_later_codes", pack_codes(nine_bit({65, 257, 66, 67})), 16,
         "A"},
        // After the clear, 258 no longer means AB: C defines nothing, so 258
        // is the code being defined, C plus C.
        {"clear_forgets_entries_and_first_code_defines_nothing",
         pack_codes(nine_bit({65, 66, 256, 67, 258, 257})), 16, "ABCCC"},
        // After 254 definitions (next code 512) the next code is 10 bits.
        {"first_ten_bit_code_after_254_definitions",
         pack_codes(fill_nine_bit_codes() + std::vector<Code>{{'y', 10}, {257, 10}}), 512,
         xs + "y"},
        // A clear read at 10 bits brings the width back to 9.
        {"clear_restores_nine_bit_codes",
         pack_codes(fill_nine_bit_codes() + std::vector<Code>{{256, 10}} +
                    nine_bit({'y', 'z', 258, 257})),
         512, xs + "yzyz"},
        // 300 is not defined: it produces nothing, its entry step still
        // defines 259 from the previous string B (B plus the next byte, C),
        // and C after it defines nothing since no string precedes it.
        {"undefined_code_skipped_and_next_code_defines_nothing",
         pack_codes(nine_bit({65, 66, 300, 67, 259, 260, 257})), 16, "ABCBCCB"},
        {"empty_input", {}, 16, ""},
    };
}

class LzwSequenceTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(LzwSequenceTest, DecodesToExpectedBytes)
{
    const SequenceCase& c = GetParam();
    // An exactly sized copy of the input, so that a read past its end is a
    // heap overflow under the sanitizer build.
    std::vector<uint8_t> input(c.input);
    veqtest::GuardedOutput output(c.capacity);

    uint32_t count = lzw_decode(output.data(), output.capacity(), input.data(),
                                static_cast<uint32_t>(input.size()));

    EXPECT_EQ(count, c.expected.size());
    EXPECT_EQ(output.prefix(count), c.expected.substr(0, count));
    EXPECT_TRUE(output.guard_intact());
}

INSTANTIATE_TEST_SUITE_P(Sequences, LzwSequenceTest, ::testing::ValuesIn(sequence_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The step functions on their own, as the decoding loop drives them, on a
// 16-byte output.
class LzwSteps : public ::testing::Test {
protected:
    void SetUp() override
    {
        state.output = output;
        state.capacity = sizeof output;
        ASSERT_EQ(lzw_reset(&state), 0);
    }
    void TearDown() override { free(state.dictionary); }

    uint8_t output[16] = {};
    LzwState state{};
};

TEST_F(LzwSteps, ResetAddAndEmitFollowTheSpanRules)
{
    EXPECT_EQ(state.width, 9);
    EXPECT_EQ(state.next_code, 258u);

    // No previous string: nothing is defined.
    lzw_add_entry(&state);
    EXPECT_EQ(state.next_code, 258u);
    EXPECT_EQ(lzw_emit(&state, 258), 0);

    ASSERT_EQ(lzw_emit(&state, 'A'), 1);
    state.prev_start = 0;
    state.prev_length = 1;
    state.length = 1;
    lzw_add_entry(&state); // 258 = span (0, 2): A and the next byte
    EXPECT_EQ(state.next_code, 259u);
    EXPECT_EQ(state.dictionary[258].start, 0u);
    EXPECT_EQ(state.dictionary[258].length, 2);
    ASSERT_EQ(lzw_emit(&state, 258), 2);
    EXPECT_EQ(std::string(output, output + 3), "AAA");

    // A reset clears the dictionary it keeps.
    state.width = 11;
    ASSERT_EQ(lzw_reset(&state), 0);
    EXPECT_EQ(state.width, 9);
    EXPECT_EQ(state.next_code, 258u);
    EXPECT_EQ(state.prev_length, 0);
    EXPECT_EQ(state.dictionary[258].length, 0);
}

TEST_F(LzwSteps, FullDictionaryStoresNothingAndStaysAtTwelveBits)
{
    state.width = 12;
    state.next_code = lzw_dictionary_size - 1;
    state.prev_start = 3;
    state.prev_length = 2;

    lzw_add_entry(&state);
    EXPECT_EQ(state.next_code, lzw_dictionary_size);
    EXPECT_EQ(state.dictionary[4095].start, 3u);
    EXPECT_EQ(state.dictionary[4095].length, 3);

    state.prev_start = 5;
    lzw_add_entry(&state);
    EXPECT_EQ(state.next_code, lzw_dictionary_size);
    EXPECT_EQ(state.width, 12);
    EXPECT_EQ(state.dictionary[4095].start, 3u);
}

TEST_F(LzwSteps, EntryReachingPastCapacityIsCut)
{
    state.prev_start = 14;
    state.prev_length = 2; // the previous string ends at the capacity

    lzw_add_entry(&state);
    EXPECT_EQ(state.dictionary[258].length, 2);
}

} // namespace
