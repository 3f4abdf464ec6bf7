// Piecewise inflate against one inflate call with Z_FINISH over the whole
// input: for valid streams, streams cut short, damaged streams, capacities
// around the size and pieces from one byte up, the same count or the same
// refusal, and the same bytes.
#include <gtest/gtest.h>

#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "deflate_helpers.h"
#include "sample_data.h"

namespace {

using veqtest::deflate_with;

struct Pieces {
    size_t input;
    size_t output;
};

const Pieces piece_sizes[] = {{1, 1}, {1, 1000}, {7, 3}, {4096, 257}, {1u << 20, 1u << 20}};

void expect_same_as_at_once(int window_bits, const std::string& input, uint32_t capacity,
                            const Pieces& pieces)
{
    std::string expected_bytes;
    int64_t expected = veqtest::inflate_at_once(window_bits, input, capacity, &expected_bytes);
    std::string bytes;
    int64_t streamed = veqtest::inflate_in_pieces(window_bits, input, capacity, pieces.input,
                                                  pieces.output, &bytes);
    std::string where = "bits " + std::to_string(window_bits) + " capacity " +
                        std::to_string(capacity) + " pieces " + std::to_string(pieces.input) +
                        "/" + std::to_string(pieces.output);
    EXPECT_EQ(streamed, expected) << where;
    if (expected >= 0) {
        EXPECT_TRUE(bytes == expected_bytes) << where;
    }
}

struct Content {
    const char* name;
    std::string data;
};

std::vector<Content> contents()
{
    return {{"empty", ""},
            {"text", veqtest::sample_text(150000)},
            {"noise", veqtest::sample_random(70000)},
            // Long matches at distances up to the 32 KiB window.
            {"repeated_block", std::string(40000, 'x') + veqtest::sample_random(33000) +
                                   veqtest::sample_random(33000)}};
}

TEST(InflateStream, PiecesGiveTheOneCallResult)
{
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY};
    for (const Content& content : contents()) {
        SCOPED_TRACE(content.name);
        uint32_t size = static_cast<uint32_t>(content.data.size());
        for (int window_bits : {-15, 15}) {
            for (int level : {0, 1, 9}) {
                std::string packed =
                    deflate_with(content.data, window_bits, level, strategies[level % 3]);
                for (const Pieces& pieces : piece_sizes) {
                    if (pieces.input == 1 && packed.size() > 20000)
                        continue;
                    for (uint32_t capacity :
                         {size, size + 1, size > 0 ? size - 1 : 0u, size / 2, 0u})
                        expect_same_as_at_once(window_bits, packed, capacity, pieces);
                }
            }
        }
    }
}

// Cut short, with bytes after the end, or with flipped bits: whatever the
// one call says, the pieces say too.
TEST(InflateStream, DamagedStreamsGiveTheOneCallResult)
{
    std::mt19937 random(17);
    const std::string text = veqtest::sample_text(20000);
    for (int window_bits : {-15, 15}) {
        const std::string packed = deflate_with(text, window_bits, 6, Z_DEFAULT_STRATEGY);
        for (int trial = 0; trial < 300; ++trial) {
            std::string input = packed;
            switch (trial % 3) {
            case 0:
                input.resize(random() % input.size());
                break;
            case 1:
                input += veqtest::sample_random(random() % 10, static_cast<uint32_t>(trial));
                break;
            default:
                for (int flip = 0; flip < 2; ++flip)
                    input[random() % input.size()] ^= static_cast<char>(1 << (random() % 8));
            }
            uint32_t capacity = static_cast<uint32_t>(text.size()) - (trial % 2);
            SCOPED_TRACE("trial " + std::to_string(trial));
            expect_same_as_at_once(window_bits, input, capacity, piece_sizes[trial % 4]);
        }
    }
}

// Plain garbage mostly fails at once, sometimes only later; both count.
TEST(InflateStream, GarbageGivesTheOneCallResult)
{
    for (uint32_t seed = 0; seed < 400; ++seed) {
        std::string input = veqtest::sample_random(1 + seed % 50, seed);
        for (int window_bits : {-15, 15})
            expect_same_as_at_once(window_bits, input, seed % 300, piece_sizes[seed % 3]);
    }
}

} // namespace
