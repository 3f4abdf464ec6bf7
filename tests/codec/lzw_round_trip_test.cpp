// The LZW decoder against the test-side encoder: varied contents and encoder
// options must come back byte for byte, and a capacity below the decoded
// size, a truncated stream or plain garbage must never make the decoder
// write past its capacity or read past its input.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "codec/lzw.h"
#include "guarded_output.h"
#include "lzw_encoder.h"
#include "sample_data.h"

namespace {

using veqtest::LzwEncodeOptions;

// Decodes `stream` from an exactly sized heap copy, so that reading past its
// end is caught by the sanitizer build.
uint32_t decode(const std::string& stream, veqtest::GuardedOutput& output)
{
    std::vector<uint8_t> input(stream.begin(), stream.end());
    return lzw_decode(output.data(), output.capacity(), input.data(),
                      static_cast<uint32_t>(input.size()));
}

struct RoundTripCase {
    const char* name;
    std::string data;
    LzwEncodeOptions options; // {end_code, clear_when_full, clear_after_codes}
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.name; }

std::vector<RoundTripCase> round_trip_cases()
{
    // "abababab..." makes the encoder use each new code right after
    // defining it (KwKwK), as does a run of one byte.
    std::string kwkwk;
    while (kwkwk.size() < 20000)
        kwkwk += "ab";
    const std::string text = veqtest::sample_text(300000);
    const std::string noise = veqtest::sample_random(200000);
    return {
        {"empty", "", {true, true}},
        {"one_byte", "Q", {true, true}},
        {"one_byte_without_end_code", "Q", {false, true}},
        {"text", text, {true, true}},
        {"text_without_end_code", text, {false, true}},
        {"random_bytes", noise, {true, true}},
        {"run_of_one_byte", std::string(500000, 'z'), {true, true}},
        {"kwkwk_pattern", kwkwk, {true, true}},
        // Far more codes than 4096: the dictionary stays full at 12 bits.
        {"full_dictionary_without_clear", noise, {true, false}},
        {"full_dictionary_without_clear_or_end_code", text, {false, false}},
        {"clear_after_every_code", veqtest::sample_text(5000), {true, false, 1}},
        {"clear_every_300_codes_across_widths", text, {true, false, 300}},
        {"clear_every_1000_codes_without_end_code", noise, {false, true, 1000}},
    };
}

class LzwRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(LzwRoundTripTest, DecodesWhatWasEncoded)
{
    const RoundTripCase& c = GetParam();
    std::string stream = veqtest::lzw_encode(c.data, c.options);
    veqtest::GuardedOutput output(static_cast<uint32_t>(c.data.size()));

    uint32_t count = decode(stream, output);

    ASSERT_EQ(count, c.data.size());
    EXPECT_TRUE(output.prefix(count) == c.data);
    EXPECT_TRUE(output.guard_intact());
}

// With less room than the data needs, the decoder stops at the first string
// that does not fit: what it returns is a correct prefix, at most the
// capacity, and short of it by less than one string.
TEST_P(LzwRoundTripTest, SmallerCapacityGivesPrefixAndNoWritePastIt)
{
    const RoundTripCase& c = GetParam();
    if (c.data.empty())
        GTEST_SKIP() << "no capacity below the size";
    std::string stream = veqtest::lzw_encode(c.data, c.options);
    for (uint32_t capacity : {static_cast<uint32_t>(c.data.size() - 1),
                              static_cast<uint32_t>(c.data.size() / 2), 0u}) {
        SCOPED_TRACE(capacity);
        veqtest::GuardedOutput output(capacity);

        uint32_t count = decode(stream, output);

        EXPECT_LE(count, capacity);
        EXPECT_GT(count + 4096, capacity); // no string is 4096 bytes long
        EXPECT_TRUE(output.prefix(count) == c.data.substr(0, count));
        EXPECT_TRUE(output.guard_intact());
    }
}

// A stream cut short decodes to a prefix of the data.
TEST_P(LzwRoundTripTest, TruncatedStreamGivesPrefix)
{
    const RoundTripCase& c = GetParam();
    std::string stream = veqtest::lzw_encode(c.data, c.options);
    for (size_t kept : {stream.size() / 3, stream.size() - 1, size_t{3}}) {
        if (kept > stream.size())
            continue;
        SCOPED_TRACE(kept);
        veqtest::GuardedOutput output(static_cast<uint32_t>(c.data.size()));

        uint32_t count = decode(stream.substr(0, kept), output);

        EXPECT_LE(count, c.data.size());
        EXPECT_TRUE(output.prefix(count) == c.data.substr(0, count));
        EXPECT_TRUE(output.guard_intact());
    }
}

INSTANTIATE_TEST_SUITE_P(Contents, LzwRoundTripTest, ::testing::ValuesIn(round_trip_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Garbage and damaged streams: whatever the codes say, the count stays
// within the capacity and nothing is written past it.
TEST(LzwHostileInput, GarbageAndCorruptedStreamsStayInBounds)
{
    std::mt19937 random(3);
    const std::string text = veqtest::sample_text(20000);
    const std::string stream = veqtest::lzw_encode(text);
    for (int trial = 0; trial < 2000; ++trial) {
        std::string input;
        if (trial % 2 == 0) {
            input = veqtest::sample_random(random() % 200, static_cast<uint32_t>(trial));
        } else {
            input = stream;
            for (int flip = 0; flip < 4; ++flip)
                input[random() % input.size()] ^= static_cast<char>(1 << (random() % 8));
        }
        uint32_t capacity = trial % 2 == 0 ? random() % 600 : static_cast<uint32_t>(text.size());
        veqtest::GuardedOutput output(capacity);

        uint32_t count = decode(input, output);

        ASSERT_LE(count, capacity) << "trial " << trial;
        ASSERT_TRUE(output.guard_intact()) << "trial " << trial;
    }
}

} // namespace
