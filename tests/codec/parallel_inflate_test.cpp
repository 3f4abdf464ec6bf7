// One deflate stream decoded by several threads: whatever the chunks and
// the threads, what comes out must be what zlib alone gives (the count,
// every byte handed on, which read fails and by how much), on the streams
// encoders write, on blocks the helpers do not look for (stored, fixed,
// tiny), and on damaged and cut streams. And the streams encoders write
// must be decided by the threads, not left to zlib.
#include <gtest/gtest.h>

#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "codec/parallel_inflate.h"
#include "codec/whole_deflate.h"
#include "deflate_helpers.h"
#include "sample_data.h"

namespace {

constexpr uint32_t kib = 1u << 10;

// Bytes that change little from one to the next, as in a height map: many
// literals and short matches.
std::string sample_terrain(size_t size)
{
    std::string data(size, '\0');
    std::mt19937 random(7);
    int value = 128;
    for (size_t index = 0; index < size; ++index) {
        value += static_cast<int>(random() % 5) - 2;
        data[index] = static_cast<char>(value & 0xFF);
    }
    return data;
}

// Lines drawn from a few: long matches, output many times the packed size.
std::string sample_lines(size_t size)
{
    static const char* const lines[] = {"alpha beta gamma delta\n", "epsilon zeta eta\n",
                                        "theta iota kappa lambda mu\n", "nu xi omicron pi\n"};
    std::string data;
    std::mt19937 random(11);
    while (data.size() < size)
        data += lines[random() % 4];
    data.resize(size);
    return data;
}

// zlib's stream with a block boundary every `block_input` bytes of input.
std::string deflate_in_tiny_blocks(const std::string& data, int window_bits, size_t block_input)
{
    z_stream stream{};
    deflateInit2(&stream, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
    std::string out;
    std::vector<unsigned char> buffer(1 << 16);
    for (size_t at = 0;;) {
        size_t length = std::min(block_input, data.size() - at);
        bool last = at + length == data.size();
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
        stream.avail_in = static_cast<uInt>(length);
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, last ? Z_FINISH : Z_BLOCK);
            out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0);
        at += length;
        if (last)
            break;
    }
    deflateEnd(&stream);
    return out;
}

std::string deflate_whole(const std::string& data, int window_bits)
{
    WholeDeflate encoder(window_bits, 9);
    std::vector<uint8_t> out;
    if (!encoder.ready() ||
        !encoder.compress(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &out))
        return {};
    return std::string(out.begin(), out.end());
}

struct SplitStream {
    const char* name;
    std::string content;
    std::string (*pack)(const std::string& content, int window_bits);
    // Whether the threads decide it: not a block whose output passes the
    // room of a chunk, as long runs of one byte make.
    bool decided = true;
};

void PrintTo(const SplitStream& c, std::ostream* out) { *out << c.name; }

template <int level, int strategy = Z_DEFAULT_STRATEGY>
std::string by_zlib(const std::string& content, int window_bits)
{
    return veqtest::deflate_with(content, window_bits, level, strategy);
}

std::vector<SplitStream> split_streams()
{
    const std::string text = veqtest::sample_text(1536 * kib);
    const std::string terrain = sample_terrain(1024 * kib);
    return {
        {"text_level_1", text, by_zlib<1>},
        {"text_level_6", text, by_zlib<6>},
        {"text_level_9", text, by_zlib<9>},
        {"terrain_level_6", terrain, by_zlib<6>},
        {"text_whole_encoder", text, deflate_whole},
        {"terrain_whole_encoder", terrain, deflate_whole},
        {"text_fixed_code", text, by_zlib<6, Z_FIXED>},
        {"noise_stored_blocks", veqtest::sample_random(700 * kib), by_zlib<6>},
        {"text_then_noise", text.substr(0, 400 * kib) + veqtest::sample_random(300 * kib) +
                                text.substr(0, 400 * kib),
         by_zlib<6>},
        {"text_tiny_blocks", text.substr(0, 600 * kib),
         [](const std::string& content, int window_bits) {
             return deflate_in_tiny_blocks(content, window_bits, 700);
         }},
        {"one_repeated_byte", std::string(3 << 20, 'z'), by_zlib<9>, false},
        // A helper's chunk whose output reaches a chunk's soft limit at a
        // block end before its bits reach the next chunk: the calling thread
        // must go on from there itself.
        {"terrain_then_lines", terrain + sample_lines(4096 * kib),
         [](const std::string& content, int window_bits) {
             return deflate_in_tiny_blocks(content, window_bits, 64 * kib);
         }},
    };
}

void expect_zlibs_answer(int window_bits, const std::string& packed, uint32_t capacity,
                         uint64_t readable, uint32_t chunk_bytes, unsigned helpers,
                         uint64_t peek_fails_from = UINT64_MAX)
{
    veqtest::PieceDecoding alone =
        veqtest::decode_in_pieces(window_bits, packed, capacity, 1u << 20, readable, false);
    veqtest::PieceDecoding split = veqtest::decode_split(
        window_bits, packed, capacity, readable, chunk_bytes, helpers, peek_fails_from);
    std::string where = "bits " + std::to_string(window_bits) + " capacity " +
                        std::to_string(capacity) + " readable " + std::to_string(readable) +
                        " reads ahead fail from " + std::to_string(peek_fails_from) +
                        " chunk " + std::to_string(chunk_bytes) + " helpers " +
                        std::to_string(helpers);
    EXPECT_EQ(split.count, alone.count) << where;
    EXPECT_EQ(split.read_failed, alone.read_failed) << where;
    EXPECT_EQ(split.missing, alone.missing) << where;
    EXPECT_EQ(split.bytes.size(), alone.bytes.size()) << where;
    EXPECT_TRUE(split.bytes == alone.bytes) << where;
}

class ParallelInflate : public ::testing::TestWithParam<SplitStream> {};

TEST_P(ParallelInflate, ThreadsDecideWhatEncodersWrite)
{
    const SplitStream& c = GetParam();
    for (int window_bits : {-15, 15}) {
        std::string packed = c.pack(c.content, window_bits);
        ASSERT_FALSE(packed.empty());
        std::string taken;
        PackedPieces pieces{nullptr,
                            [](void* data, const uint8_t* bytes, uint32_t length) {
                                static_cast<std::string*>(data)->append(
                                    reinterpret_cast<const char*>(bytes), length);
                            },
                            &taken, packed.size(), nullptr, nullptr, 0};
        // The context is the output; peek reads the packed bytes through
        // a pointer of its own.
        static const std::string* source;
        source = &packed;
        pieces.peek = [](void*, uint64_t position, uint8_t* buffer, uint32_t length) {
            std::copy_n(source->data() + position, length, buffer);
            return true;
        };
        InflateHelpers helpers(3, 4);
        ParallelOutcome outcome = parallel_inflate_pieces(
            window_bits > 0, static_cast<uint32_t>(c.content.size()), pieces, 48 * kib, helpers);
        EXPECT_EQ(outcome.decided, c.decided) << window_bits;
        if (c.decided) {
            EXPECT_EQ(outcome.produced, static_cast<int64_t>(c.content.size())) << window_bits;
            EXPECT_TRUE(taken == c.content) << window_bits;
        }
    }
}

TEST_P(ParallelInflate, WholeStreamsGiveZlibsAnswer)
{
    const SplitStream& c = GetParam();
    uint32_t size = static_cast<uint32_t>(c.content.size());
    for (int window_bits : {-15, 15}) {
        std::string packed = c.pack(c.content, window_bits);
        for (uint32_t chunk_bytes : {16 * kib, 100 * kib})
            for (unsigned helpers : {1u, 4u})
                expect_zlibs_answer(window_bits, packed, size, packed.size(), chunk_bytes,
                                    helpers);
        for (uint32_t capacity : {size - 1, size + 1, size / 3})
            expect_zlibs_answer(window_bits, packed, capacity, packed.size(), 32 * kib, 2);
    }
}

// Reads cut short: the read of record that fails is zlib's, and the bytes
// before it are the same, whatever the threads read ahead.
TEST_P(ParallelInflate, ShortReadsGiveZlibsAnswer)
{
    const SplitStream& c = GetParam();
    uint32_t size = static_cast<uint32_t>(c.content.size());
    for (int window_bits : {-15, 15}) {
        std::string packed = c.pack(c.content, window_bits);
        uint64_t length = packed.size();
        for (uint64_t readable : {uint64_t{0}, uint64_t{1}, length / 3, length / 2 + 7,
                                  length - 1, length - 4})
            expect_zlibs_answer(window_bits, packed, size, readable, 24 * kib, 3);
    }
}

// Reads ahead that fail where the reads of record do not: the threads give
// up there, and zlib's answer stands.
TEST_P(ParallelInflate, FailedReadsAheadLeaveNoTrace)
{
    const SplitStream& c = GetParam();
    uint32_t size = static_cast<uint32_t>(c.content.size());
    for (int window_bits : {-15, 15}) {
        std::string packed = c.pack(c.content, window_bits);
        uint64_t length = packed.size();
        for (uint64_t fails_from : {uint64_t{1}, length / 4, length / 2 + 5, length - 2})
            expect_zlibs_answer(window_bits, packed, size, length, 24 * kib, 3, fails_from);
    }
}

// Damage in the middle and late: threads have handed bytes on by then, and
// zlib carries on after them with its own answer.
TEST_P(ParallelInflate, DamagedStreamsGiveZlibsAnswer)
{
    const SplitStream& c = GetParam();
    uint32_t size = static_cast<uint32_t>(c.content.size());
    std::mt19937 random(31);
    for (int window_bits : {-15, 15}) {
        const std::string packed = c.pack(c.content, window_bits);
        for (int trial = 0; trial < 5; ++trial) {
            std::string damaged = packed;
            size_t from = damaged.size() / 3;
            for (int flip = 0; flip < 1 + trial % 3; ++flip)
                damaged[from + random() % (damaged.size() - from)] ^=
                    static_cast<char>(1 << (random() % 8));
            if (trial == 4)
                damaged.resize(damaged.size() - 3);
            SCOPED_TRACE("trial " + std::to_string(trial));
            expect_zlibs_answer(window_bits, damaged, size, damaged.size(), 20 * kib, 3);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SplitStreams, ParallelInflate, ::testing::ValuesIn(split_streams()),
                         [](const ::testing::TestParamInfo<SplitStream>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
