// Large entries inflate in pieces through the strict decoder with zlib
// behind it. What comes out must be what zlib alone gives: the count, every
// byte handed on (including those before a damaged spot), and which read, if
// any, came up short and by how much. And the streams encoders write must
// not fall to zlib, or large entries lose the faster decoder.
#include <gtest/gtest.h>

#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "codec/inflate_stream.h"
#include "codec/piece_driver.h"
#include "codec/strict_inflate.h"
#include "codec/strict_inflate_pieces.h"
#include "deflate_helpers.h"
#include "sample_data.h"

namespace {

constexpr uint32_t mib = 1u << 20;

using LargeStream = veqtest::DeflateCase;

std::vector<LargeStream> large_streams()
{
    const std::string text = veqtest::sample_text(3 * mib);
    return {
        {"text_level_9", text, 9, Z_DEFAULT_STRATEGY},
        {"text_stored_blocks", veqtest::sample_text(mib + 300000), 0, Z_DEFAULT_STRATEGY},
        {"text_fixed_code", text, 6, Z_FIXED},
        {"noise", veqtest::sample_random(2 * mib + 12345), 6, Z_DEFAULT_STRATEGY},
        // Blocks whose output is megabytes: the window moves many times per block.
        {"one_repeated_byte", std::string(5 * mib, 'z'), 9, Z_DEFAULT_STRATEGY},
    };
}

void expect_zlibs_answer(int window_bits, const std::string& packed, uint32_t capacity,
                         uint32_t read_size, uint64_t readable)
{
    veqtest::PieceDecoding alone =
        veqtest::decode_in_pieces(window_bits, packed, capacity, read_size, readable, false);
    veqtest::PieceDecoding first =
        veqtest::decode_in_pieces(window_bits, packed, capacity, read_size, readable, true);
    std::string where = "bits " + std::to_string(window_bits) + " capacity " +
                        std::to_string(capacity) + " read size " + std::to_string(read_size) +
                        " readable " + std::to_string(readable);
    EXPECT_EQ(first.count, alone.count) << where;
    EXPECT_EQ(first.read_failed, alone.read_failed) << where;
    EXPECT_EQ(first.missing, alone.missing) << where;
    EXPECT_EQ(first.bytes.size(), alone.bytes.size()) << where;
    EXPECT_TRUE(first.bytes == alone.bytes) << where;
}

class PieceDriverInflate : public ::testing::TestWithParam<LargeStream> {};

TEST_P(PieceDriverInflate, StrictDecoderTakesWhatEncodersWrite)
{
    const LargeStream& c = GetParam();
    StrictInflateTables* tables = strict_inflate_tables_make();
    ASSERT_NE(tables, nullptr);
    for (int window_bits : {-15, 15}) {
        std::string packed = veqtest::deflate_with(c, window_bits);
        std::vector<uint8_t> input(mib);
        std::vector<uint8_t> output(mib);
        struct Context {
            const std::string* packed;
            std::string taken;
        } context{&packed, {}};
        auto read = [](void* data, uint64_t position, uint8_t* buffer, uint32_t length) {
            const std::string& bytes = *static_cast<Context*>(data)->packed;
            std::copy_n(bytes.data() + position, length, buffer);
            return true;
        };
        auto take = [](void* data, const uint8_t* bytes, uint32_t length) {
            static_cast<Context*>(data)->taken.append(reinterpret_cast<const char*>(bytes),
                                                      length);
        };
        PackedPieces pieces{read, take, &context, packed.size(), input.data(), output.data(), mib};
        StrictPiecesOutcome outcome = strict_inflate_pieces(
            tables, window_bits > 0, static_cast<uint32_t>(c.content.size()), pieces, mib);
        EXPECT_FALSE(outcome.refused) << window_bits;
        EXPECT_EQ(outcome.produced, static_cast<int64_t>(c.content.size())) << window_bits;
        EXPECT_TRUE(context.taken == c.content) << window_bits;
    }
    strict_inflate_tables_free(tables);
}

TEST_P(PieceDriverInflate, WholeStreamsGiveZlibsAnswer)
{
    const LargeStream& c = GetParam();
    uint32_t size = static_cast<uint32_t>(c.content.size());
    for (int window_bits : {-15, 15}) {
        std::string packed = veqtest::deflate_with(c, window_bits);
        for (uint32_t read_size : {mib, 65536u, 4093u})
            for (uint32_t capacity : {size, size - 1, size + 1, size / 3})
                expect_zlibs_answer(window_bits, packed, capacity, read_size, packed.size());
    }
}

// Short reads at and around piece boundaries and in between: the same read
// fails, or none does, and the bytes before it are the same.
TEST_P(PieceDriverInflate, ShortReadsGiveZlibsAnswer)
{
    const LargeStream& c = GetParam();
    uint32_t size = static_cast<uint32_t>(c.content.size());
    for (int window_bits : {-15, 15}) {
        std::string packed = veqtest::deflate_with(c, window_bits);
        uint64_t length = packed.size();
        for (uint64_t readable : {uint64_t{0}, uint64_t{1}, length / 2, length - 1, length - 4,
                                  uint64_t{mib} - 1, uint64_t{mib}, uint64_t{mib} + 3})
            if (readable <= length)
                expect_zlibs_answer(window_bits, packed, size, mib, readable);
    }
}

// Damage past the first megabyte of output: the strict decoder has handed
// on bytes by then, and zlib must carry on after them with the same result.
TEST_P(PieceDriverInflate, DamageLateInTheStreamGivesZlibsAnswer)
{
    const LargeStream& c = GetParam();
    uint32_t size = static_cast<uint32_t>(c.content.size());
    std::mt19937 random(29);
    for (int window_bits : {-15, 15}) {
        const std::string packed = veqtest::deflate_with(c, window_bits);
        for (int trial = 0; trial < 6; ++trial) {
            std::string damaged = packed;
            size_t from = damaged.size() / 2;
            for (int flip = 0; flip < 1 + trial % 2; ++flip)
                damaged[from + random() % (damaged.size() - from)] ^=
                    static_cast<char>(1 << (random() % 8));
            if (trial == 5)
                damaged += veqtest::sample_random(9, 5);
            SCOPED_TRACE("trial " + std::to_string(trial));
            expect_zlibs_answer(window_bits, damaged, size, mib, damaged.size());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(LargeStreams, PieceDriverInflate, ::testing::ValuesIn(large_streams()),
                         [](const ::testing::TestParamInfo<LargeStream>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
