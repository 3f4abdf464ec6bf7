// The deflate adapters on streams made by zlib itself: the result is the
// count only when the deflate stream ends within the input and the capacity,
// and each call is independent of the calls before it.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <zlib.h>

#include "codec/inflate_adapters.h"
#include "guarded_output.h"
#include "deflate_helpers.h"
#include "sample_data.h"

namespace {

using veqtest::deflate_with;

// Window bits as deflateInit2 takes them: -15 raw deflate, 15 zlib wrapper.
constexpr int raw_bits = -15;
constexpr int zlib_bits = 15;

using Adapter = int (*)(const uint8_t*, uint32_t, uint8_t*, uint32_t);

// Runs `adapter` on an exactly sized heap copy of `packed`.
int run(Adapter adapter, const std::string& packed, veqtest::GuardedOutput& output)
{
    std::vector<uint8_t> input(packed.begin(), packed.end());
    return adapter(input.data(), static_cast<uint32_t>(input.size()), output.data(),
                   output.capacity());
}

const std::string& sample()
{
    static const std::string text = veqtest::sample_text(100000);
    return text;
}

// zlib's two common headers: 78 9C at the default level, 78 DA at level 9.
// Read as raw deflate, either announces a stored block whose length check
// fails.
struct HeaderCase {
    const char* name;
    int level;
    uint8_t second_header_byte;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.name; }

class ZlibHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ZlibHeaderTest, RawAdapterRejectsAndZlibAdapterDecodes)
{
    std::string packed = deflate_with(sample(), zlib_bits, GetParam().level);
    ASSERT_EQ(static_cast<uint8_t>(packed[0]), 0x78);
    ASSERT_EQ(static_cast<uint8_t>(packed[1]), GetParam().second_header_byte);
    veqtest::GuardedOutput raw_output(static_cast<uint32_t>(sample().size()));
    veqtest::GuardedOutput zlib_output(static_cast<uint32_t>(sample().size()));

    EXPECT_EQ(run(inflate_raw, packed, raw_output), -1);
    EXPECT_EQ(run(inflate_zlib, packed, zlib_output), static_cast<int>(sample().size()));
    EXPECT_TRUE(zlib_output.prefix(zlib_output.capacity()) == sample());
    EXPECT_TRUE(raw_output.guard_intact());
    EXPECT_TRUE(zlib_output.guard_intact());
}

INSTANTIATE_TEST_SUITE_P(Headers, ZlibHeaderTest,
                         ::testing::Values(HeaderCase{"default_level_78_9c", 6, 0x9C},
                                           HeaderCase{"best_compression_78_da", 9, 0xDA}),
                         [](const auto& info) { return std::string(info.param.name); });

// has_zlib_header against inflate_zlib itself, for every possible pair of
// first bytes: the pair followed by the body and Adler-32 of an empty zlib
// stream (a final fixed block holding only its end code, 03 00, and the
// Adler-32 of nothing, 00 00 00 01) decodes exactly when the pair is a header
// zlib accepts. A pair with the preset dictionary bit takes the next four
// bytes for the dictionary's Adler-32 and fails. Inputs of fewer than two
// bytes have no header.
TEST(ZlibHeaderTest, HeaderCheckAgreesWithZlibOnEveryPair)
{
    int accepted = 0;
    for (unsigned pair = 0; pair < 0x10000; ++pair) {
        const uint8_t input[] = {static_cast<uint8_t>(pair >> 8), static_cast<uint8_t>(pair),
                                 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
        static uint8_t output;
        bool decodes = inflate_zlib(input, sizeof input, &output, 0) == 0;
        ASSERT_EQ(has_zlib_header(input, sizeof input), decodes) << std::hex << pair;
        accepted += decodes;
    }
    // 8 first bytes (method 8, windows 2^8 to 2^15), each with the 4 second
    // bytes among its multiples of 31 that leave the dictionary bit clear.
    // A reference that accepted nothing would agree with a broken check.
    EXPECT_EQ(accepted, 32);
    const uint8_t short_inputs[] = {0x78};
    EXPECT_FALSE(has_zlib_header(short_inputs, 1));
    EXPECT_FALSE(has_zlib_header(short_inputs, 0));
}

// One table for both adapters: each case makes a stream, damages it or
// picks a capacity, and names the result.
struct StreamCase {
    const char* name;
    Adapter adapter;
    std::function<std::string()> make_input;
    uint32_t capacity;
    int expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }

std::string raw_sample() { return deflate_with(sample(), raw_bits, 6); }
std::string zlib_sample() { return deflate_with(sample(), zlib_bits, 6); }

std::string without_last(std::string packed, size_t count)
{
    packed.resize(packed.size() - count);
    return packed;
}

std::string with_byte_flipped(std::string packed, size_t from_end)
{
    packed[packed.size() - from_end] ^= 0x01;
    return packed;
}

std::vector<StreamCase> stream_cases()
{
    const uint32_t size = static_cast<uint32_t>(sample().size());
    const int count = static_cast<int>(size);
    return {
        {"raw_exact_capacity", inflate_raw, raw_sample, size, count},
        {"zlib_exact_capacity", inflate_zlib, zlib_sample, size, count},
        // More output than the capacity: the stream cannot end.
        {"raw_needs_more_than_capacity", inflate_raw, raw_sample, size - 1, -1},
        {"zlib_needs_more_than_capacity", inflate_zlib, zlib_sample, size - 1, -1},
        // The stream ends before the capacity is filled: the smaller count,
        // which the caller then rejects.
        {"raw_ends_early_gives_smaller_count", inflate_raw, raw_sample, size + 100, count},
        {"zlib_ends_early_gives_smaller_count", inflate_zlib, zlib_sample, size + 100, count},
        {"raw_truncated_in_the_middle", inflate_raw,
         [] { return without_last(raw_sample(), raw_sample().size() / 2); }, size, -1},
        {"raw_missing_last_byte", inflate_raw, [] { return without_last(raw_sample(), 1); },
         size, -1},
        {"zlib_missing_adler32_trailer", inflate_zlib,
         [] { return without_last(zlib_sample(), 4); }, size, -1},
        {"zlib_corrupted_adler32_trailer", inflate_zlib,
         [] { return with_byte_flipped(zlib_sample(), 1); }, size, -1},
        // 07: last block, block type 3, which deflate reserves.
        {"raw_reserved_block_type", inflate_raw, [] { return std::string("\x07\x00", 2); },
         size, -1},
        {"raw_empty_input", inflate_raw, [] { return std::string(); }, size, -1},
        {"zlib_empty_input", inflate_zlib, [] { return std::string(); }, size, -1},
        // A raw stream is no zlib stream: its first bytes fail the header
        // check.
        {"zlib_adapter_rejects_raw_stream", inflate_zlib, raw_sample, size, -1},
    };
}

class InflateStreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(InflateStreamTest, ReturnsCountOnlyWhenStreamEnds)
{
    const StreamCase& c = GetParam();
    veqtest::GuardedOutput output(c.capacity);

    int result = run(c.adapter, c.make_input(), output);

    EXPECT_EQ(result, c.expected);
    if (result > 0) {
        EXPECT_TRUE(output.prefix(static_cast<uint32_t>(result)) == sample());
    }
    EXPECT_TRUE(output.guard_intact());
}

INSTANTIATE_TEST_SUITE_P(Streams, InflateStreamTest, ::testing::ValuesIn(stream_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The stream an adapter keeps is reset for every call: a failed call leaves
// nothing behind, and a second input decodes as it would on a fresh stream.
TEST(InflateReuse, ConsecutiveCallsMatchFreshResults)
{
    const std::string first = veqtest::sample_random(30000);
    const std::string& second = sample();
    struct AdapterCase {
        Adapter adapter;
        int window_bits;
    };
    for (AdapterCase a :
         {AdapterCase{inflate_raw, raw_bits}, AdapterCase{inflate_zlib, zlib_bits}}) {
        SCOPED_TRACE(a.window_bits);
        std::string packed_first = deflate_with(first, a.window_bits, 1);
        std::string packed_second = deflate_with(second, a.window_bits, 9);
        veqtest::GuardedOutput first_output(static_cast<uint32_t>(first.size()));
        veqtest::GuardedOutput second_output(static_cast<uint32_t>(second.size()));
        veqtest::GuardedOutput failed_output(static_cast<uint32_t>(second.size()));

        EXPECT_EQ(run(a.adapter, packed_first, first_output), static_cast<int>(first.size()));
        EXPECT_EQ(run(a.adapter, without_last(packed_second, 10), failed_output), -1);
        EXPECT_EQ(run(a.adapter, packed_second, second_output), static_cast<int>(second.size()));
        EXPECT_EQ(run(a.adapter, packed_first, first_output), static_cast<int>(first.size()));

        EXPECT_TRUE(first_output.prefix(first_output.capacity()) == first);
        EXPECT_TRUE(second_output.prefix(second_output.capacity()) == second);
    }
}

// An entry of size 0 may arrive before any output buffer exists.
TEST(InflateReuse, EmptyStreamDecodesWithoutOutputBuffer)
{
    std::string raw = deflate_with("", raw_bits, 6);
    std::string wrapped = deflate_with("", zlib_bits, 6);
    EXPECT_EQ(inflate_raw(reinterpret_cast<const uint8_t*>(raw.data()),
                          static_cast<uint32_t>(raw.size()), nullptr, 0),
              0);
    EXPECT_EQ(inflate_zlib(reinterpret_cast<const uint8_t*>(wrapped.data()),
                           static_cast<uint32_t>(wrapped.size()), nullptr, 0),
              0);
}

} // namespace
