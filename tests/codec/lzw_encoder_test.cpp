// The production LZW encoder against the decoders: every content comes back
// byte for byte through lzw_decode and the streaming decoder, whatever pieces
// the input is fed in, and the test-side encoder's output decodes to the
// same bytes (an independent check of the format).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "codec/lzw.h"
#include "codec/lzw_encoder.h"
#include "codec/lzw_stream.h"
#include "lzw_encoder.h"
#include "sample_data.h"

namespace {

// The input goes in as consecutive slices with a shorter last one: 20000 bytes at piece 4096 make
// four full slices and one of 3616. A piece of zero would never advance on non-empty data.
std::vector<uint8_t> encode(const std::string& data, size_t piece)
{
    LzwEncoder encoder;
    std::vector<uint8_t> stream;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
    for (size_t at = 0; at < data.size(); at += piece)
        encoder.put(bytes + at, std::min(piece, data.size() - at), &stream);
    // For empty data the loop makes no put call, so the whole stream comes from finish.
    encoder.finish(&stream);
    return stream;
}

std::string decode_whole(const std::vector<uint8_t>& stream, uint32_t size)
{
    std::string out(size, '\0');
    uint32_t produced = lzw_decode(reinterpret_cast<uint8_t*>(&out[0]), size, stream.data(),
                                   static_cast<uint32_t>(stream.size()));
    // Cutting to the returned count makes a short decode compare as a shorter string, not as one
    // padded with zero bytes.
    out.resize(produced);
    return out;
}

// All remaining input is offered on each call, starting at the position the decoder still needs,
// so the pointer and the offset passed with it must move together. Any status but output_ready
// ends the loop; a decoder that stops early therefore returns too few bytes and the caller's
// comparison fails.
std::string decode_streaming(const std::vector<uint8_t>& stream, uint32_t size)
{
    LzwStream decoder;
    EXPECT_TRUE(lzw_stream_init(&decoder));
    lzw_stream_begin(&decoder, size, stream.size());
    std::string out;
    LzwStreamStatus status;
    do {
        uint64_t position = lzw_stream_input_position(&decoder);
        status = lzw_stream_decode(&decoder, stream.data() + position, position,
                                   static_cast<uint32_t>(stream.size() - position));
        const uint8_t* data = nullptr;
        // Taken after the last call too, since output may come with the final status, and copied
        // before the next decode or the release.
        uint32_t taken = lzw_stream_take_output(&decoder, &data);
        out.append(reinterpret_cast<const char*>(data), taken);
    } while (status == LzwStreamStatus::output_ready);
    lzw_stream_release(&decoder);
    return out;
}

struct EncoderCase {
    const char* name;
    std::string data;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the data.
void PrintTo(const EncoderCase& c, std::ostream* out) { *out << c.name; }

std::vector<EncoderCase> encoder_cases()
{
    // Greedy matching codes this as a, b, 258 (ab), 260 (aba), and the decoder reads 260 while
    // still defining it.
    std::string kwkwk;
    while (kwkwk.size() < 20000)
        kwkwk += "ab";
    // Text, then noise, then text again: the dictionary fills and is
    // cleared many times over.
    std::string shifting = veqtest::sample_text(200000) + veqtest::sample_random(100000) +
                           veqtest::sample_text(200000);
    return {
        {"empty", ""},
        {"one_byte", "Q"},
        {"two_bytes", "QR"},
        {"tiny_text", "hello\n"},
        {"kwkwk", kwkwk},
        {"one_byte_run", std::string(100000, 'z')},
        {"text", veqtest::sample_text(300000)},
        {"noise", veqtest::sample_random(200000)},
        {"shifting_content", shifting},
    };
}

class LzwEncoderRoundTrip : public testing::TestWithParam<EncoderCase> {};

TEST_P(LzwEncoderRoundTrip, DecodersGiveTheInputBack)
{
    const std::string& data = GetParam().data;
    // A piece larger than the data feeds it all in one put.
    std::vector<uint8_t> stream = encode(data, data.size() + 1);
    uint32_t size = static_cast<uint32_t>(data.size());
    EXPECT_EQ(decode_whole(stream, size), data);
    EXPECT_EQ(decode_streaming(stream, size), data);
}

// One-byte pieces split every longer match across put calls, so the encoder has to carry its match
// and unwritten bits over.
TEST_P(LzwEncoderRoundTrip, PiecesGiveTheSameStream)
{
    const std::string& data = GetParam().data;
    std::vector<uint8_t> whole = encode(data, data.size() + 1);
    for (size_t piece : {1, 7, 4096})
        EXPECT_EQ(encode(data, piece), whole) << "pieces of " << piece;
}

// A format mistake shared by the production encoder and decoder would cancel out in the round
// trip, but shows here.
TEST_P(LzwEncoderRoundTrip, TestSideEncoderAgreesOnTheFormat)
{
    const std::string& data = GetParam().data;
    std::string stream = veqtest::lzw_encode(data);
    std::vector<uint8_t> bytes(stream.begin(), stream.end());
    EXPECT_EQ(decode_whole(bytes, static_cast<uint32_t>(data.size())), data);
}

INSTANTIATE_TEST_SUITE_P(Contents, LzwEncoderRoundTrip, testing::ValuesIn(encoder_cases()),
                         [](const testing::TestParamInfo<EncoderCase>& info) {
                             // The name becomes part of the test's name, so it must be unique and
                             // hold only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

TEST(LzwEncoder, TextShrinksAsWithTheTestSideEncoder)
{
    std::string text = veqtest::sample_text(300000);
    size_t produced = encode(text, text.size()).size();
    EXPECT_LT(produced, text.size() / 2);
    // Only sizes are compared, so the two streams may differ in their codes.
    EXPECT_LE(produced, veqtest::lzw_encode(text).size());
}

} // namespace
