// The strict deflate decoder takes the streams encoders write: zlib's own,
// at every level and strategy, one block or many, stored, fixed and dynamic
// blocks, codes long enough to need a second table level. (What it refuses
// is held against zlib in inflate_edge_streams_test and the inflate fuzz
// target; here it must not refuse, or every entry would fall to zlib.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zlib.h>

#include "codec/strict_inflate.h"
#include "deflate_helpers.h"
#include "guarded_output.h"
#include "sample_data.h"

namespace {

using WrittenStream = veqtest::DeflateCase;

// Literals of very different frequencies: their codes reach 15 bits.
std::string skewed_bytes(size_t size)
{
    std::string bytes;
    for (size_t index = 0; bytes.size() < size; ++index) {
        unsigned rank = 0;
        while (rank < 20 && (index >> rank) % 2 == 1)
            ++rank;
        bytes.push_back(static_cast<char>('a' + rank));
    }
    return bytes;
}

std::vector<WrittenStream> written_streams()
{
    const std::string text = veqtest::sample_text(300000);
    return {
        {"text_level_9", text, 9, Z_DEFAULT_STRATEGY},
        {"text_level_1", text, 1, Z_DEFAULT_STRATEGY},
        {"text_stored_blocks", text, 0, Z_DEFAULT_STRATEGY},
        {"text_fixed_code", text, 6, Z_FIXED},
        {"text_huffman_only", text, 6, Z_HUFFMAN_ONLY},
        {"text_runs", text, 6, Z_RLE},
        {"random_bytes", veqtest::sample_random(200000), 9, Z_DEFAULT_STRATEGY},
        {"one_byte", "x", 9, Z_DEFAULT_STRATEGY},
        {"long_codes", skewed_bytes(400000), 9, Z_HUFFMAN_ONLY},
        {"one_repeated_byte", std::string(100000, 'z'), 9, Z_DEFAULT_STRATEGY},
    };
}

class StrictInflate : public ::testing::TestWithParam<WrittenStream> {};

TEST_P(StrictInflate, TakesWhatZlibWrites)
{
    const WrittenStream& c = GetParam();
    StrictInflateTables* tables = strict_inflate_tables_make();
    ASSERT_NE(tables, nullptr);
    for (int window_bits : {-15, 15}) {
        std::string packed = veqtest::deflate_with(c, window_bits);
        std::vector<uint8_t> input(packed.begin(), packed.end());
        veqtest::GuardedOutput output(static_cast<uint32_t>(c.content.size()));
        int64_t count = strict_inflate(tables, window_bits > 0, input.data(),
                                       static_cast<uint32_t>(input.size()), output.data(),
                                       output.capacity());
        EXPECT_EQ(count, static_cast<int64_t>(c.content.size())) << "window bits " << window_bits;
        EXPECT_TRUE(output.prefix(output.capacity()) == c.content) << "window bits " << window_bits;
        EXPECT_TRUE(output.guard_intact());
    }
    strict_inflate_tables_free(tables);
}

INSTANTIATE_TEST_SUITE_P(Streams, StrictInflate, ::testing::ValuesIn(written_streams()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
