// The streaming LZW decoder against the whole-buffer one: for every stream,
// capacity, window size, kept size and input piece size, the same bytes and
// the same count. Small windows make strings slide out of the window and be
// rebuilt from their chains; garbage makes undefined codes and entries that
// wait for their last byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "codec/lzw.h"
#include "codec/lzw_stream.h"
#include "lzw_encoder.h"
#include "sample_data.h"

namespace {

struct Decoded {
    std::string bytes;
    uint32_t count = 0;
};

Decoded whole_decode(const std::string& input, uint32_t capacity)
{
    std::vector<uint8_t> output(capacity);
    std::vector<uint8_t> bytes(input.begin(), input.end());
    Decoded decoded;
    decoded.count = lzw_decode(output.data(), capacity, bytes.data(),
                               static_cast<uint32_t>(bytes.size()));
    decoded.bytes.assign(output.begin(), output.begin() + decoded.count);
    return decoded;
}

struct StreamShape {
    uint32_t window_size;
    uint32_t keep_size;
    size_t piece_size; // input bytes added per need_input
};

std::ostream& operator<<(std::ostream& stream, const StreamShape& shape)
{
    return stream << "window " << shape.window_size << " keep " << shape.keep_size << " piece "
                  << shape.piece_size;
}

// Gives the input in growing pieces, each call from the position the decoder
// still needs, as an exactly sized heap copy so that a read past it is caught
// by the sanitizer build.
Decoded stream_decode(const std::string& input, uint32_t capacity, const StreamShape& shape)
{
    LzwStream stream;
    EXPECT_TRUE(lzw_stream_init(&stream, shape.window_size, shape.keep_size));
    lzw_stream_begin(&stream, capacity, input.size());
    Decoded decoded;
    size_t given_end = std::min(shape.piece_size, input.size());
    for (;;) {
        size_t from = static_cast<size_t>(lzw_stream_input_position(&stream));
        EXPECT_LE(from, given_end);
        std::vector<uint8_t> piece(input.begin() + static_cast<std::ptrdiff_t>(from),
                                   input.begin() + static_cast<std::ptrdiff_t>(given_end));
        LzwStreamStatus status = lzw_stream_decode(&stream, piece.data(), from,
                                                   static_cast<uint32_t>(piece.size()));
        const uint8_t* output = nullptr;
        uint32_t length = lzw_stream_take_output(&stream, &output);
        decoded.bytes.append(reinterpret_cast<const char*>(output), length);
        if (status == LzwStreamStatus::finished)
            break;
        if (status == LzwStreamStatus::need_input) {
            if (given_end == input.size()) {
                ADD_FAILURE() << "asks for input past the end";
                break;
            }
            given_end = std::min(given_end + shape.piece_size, input.size());
        }
    }
    decoded.count = lzw_stream_produced(&stream);
    lzw_stream_release(&stream);
    return decoded;
}

void expect_same_as_whole(const std::string& input, uint32_t capacity, const StreamShape& shape)
{
    Decoded expected = whole_decode(input, capacity);
    Decoded streamed = stream_decode(input, capacity, shape);
    EXPECT_EQ(streamed.count, expected.count) << shape << " capacity " << capacity;
    EXPECT_EQ(streamed.bytes.size(), streamed.count) << shape << " capacity " << capacity;
    EXPECT_TRUE(streamed.bytes == expected.bytes) << shape << " capacity " << capacity;
}

const StreamShape small_shapes[] = {
    {lzw_stream_min_window_size, 0, 1},
    {lzw_stream_min_window_size, 300, 3},
    {lzw_stream_min_window_size + 1, 4000, 7},
    {20000, 9000, 64},
    {lzw_stream_window_size, lzw_stream_keep_size, 1u << 16},
};

// Large inputs skip the one-byte pieces, which cost one call per byte.
std::vector<StreamShape> shapes_for(size_t input_size)
{
    std::vector<StreamShape> shapes;
    for (const StreamShape& shape : small_shapes) {
        if (input_size > 50000 && shape.piece_size < 64)
            continue;
        shapes.push_back(shape);
    }
    shapes.push_back({lzw_stream_min_window_size, 0, input_size + 1});
    return shapes;
}

struct StreamCase {
    const char* name;
    std::string data;
    veqtest::LzwEncodeOptions options; // {end_code, clear_when_full, clear_after_codes}
};

void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }

std::vector<StreamCase> stream_cases()
{
    std::string kwkwk;
    while (kwkwk.size() < 30000)
        kwkwk += "ab";
    const std::string text = veqtest::sample_text(200000);
    const std::string noise = veqtest::sample_random(60000);
    return {
        {"empty", "", {true, true}},
        {"one_byte", "Q", {false, true}},
        {"text", text, {true, true}},
        {"random_bytes", noise, {true, true}},
        // Strings of up to 3839 bytes, longer than a small window's free part.
        {"run_of_one_byte", std::string(3000000, 'z'), {true, true}},
        {"kwkwk_pattern", kwkwk, {false, true}},
        // Codes stand for strings written long before: the window has slid
        // past them and their chains rebuild them.
        {"full_dictionary_without_clear", text, {true, false}},
        {"full_dictionary_of_noise_without_clear", noise, {false, false}},
        {"clear_every_300_codes", text, {true, false, 300}},
    };
}

class LzwStreamRoundTrip : public ::testing::TestWithParam<StreamCase> {};

TEST_P(LzwStreamRoundTrip, SameBytesAndCountAsTheWholeBufferDecoder)
{
    const StreamCase& c = GetParam();
    std::string input = veqtest::lzw_encode(c.data, c.options);
    uint32_t size = static_cast<uint32_t>(c.data.size());
    for (const StreamShape& shape : shapes_for(input.size())) {
        // The exact size, one byte short, a cut in the middle, next to nothing.
        for (uint32_t capacity : {size, size > 0 ? size - 1 : 0u, size / 2 + 1, 1u, 0u})
            expect_same_as_whole(input, capacity, shape);
    }
    // The right bytes, not just the same wrong ones.
    EXPECT_TRUE(stream_decode(input, size, small_shapes[0]).bytes == c.data);
}

// A stream cut short: the decoder stops where the whole-buffer one stops.
TEST_P(LzwStreamRoundTrip, TruncatedStreamStopsAtTheSamePlace)
{
    const StreamCase& c = GetParam();
    std::string input = veqtest::lzw_encode(c.data, c.options);
    uint32_t size = static_cast<uint32_t>(c.data.size());
    for (size_t kept : {size_t{0}, size_t{2}, size_t{3}, input.size() / 3, input.size() - 1}) {
        if (kept > input.size())
            continue;
        for (const StreamShape& shape : shapes_for(kept))
            expect_same_as_whole(input.substr(0, kept), size, shape);
    }
}

INSTANTIATE_TEST_SUITE_P(Contents, LzwStreamRoundTrip, ::testing::ValuesIn(stream_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Garbage is full of undefined codes (each leaves an entry waiting for the
// first byte of the next string) and of codes used as they are defined;
// flipped bits in a real stream give the same in the middle of long strings.
TEST(LzwStreamHostileInput, GarbageAndCorruptedStreamsMatchTheWholeBufferDecoder)
{
    std::mt19937 random(7);
    const std::string stream =
        veqtest::lzw_encode(veqtest::sample_text(60000), {true, false});
    for (int trial = 0; trial < 600; ++trial) {
        std::string input;
        uint32_t capacity;
        if (trial % 2 == 0) {
            input = veqtest::sample_random(random() % 30000, static_cast<uint32_t>(trial));
            capacity = random() % 200000;
        } else {
            input = stream;
            for (int flip = 0; flip < 3; ++flip)
                input[random() % input.size()] ^= static_cast<char>(1 << (random() % 8));
            capacity = 60000 - random() % 100;
        }
        const StreamShape& shape = small_shapes[trial % 4];
        SCOPED_TRACE("trial " + std::to_string(trial));
        expect_same_as_whole(input, capacity, shape);
        if (HasFailure())
            break;
    }
}

// The count is a 32-bit size: a capacity near 4 GiB is a plain number to the
// streaming decoder, which writes only what the stream makes.
TEST(LzwStreamCapacity, CapacityNearFourGibibytes)
{
    std::string input = veqtest::lzw_encode(veqtest::sample_text(10000));
    Decoded streamed = stream_decode(input, 0xFFFFFFFFu, small_shapes[1]);
    EXPECT_EQ(streamed.count, 10000u);
    EXPECT_TRUE(streamed.bytes == veqtest::sample_text(10000));
}

} // namespace
