// Fuzz target for inflate_raw and inflate_zlib, and for inflating in pieces.
//
// Three checks per input:
//   - arbitrary bytes: each adapter decodes the payload into a heap buffer of
//     exactly the capacity from the input, and must give what one call of
//     zlib on a fresh stream gives (the count and the bytes), so the adapters'
//     reused streams behave as new ones;
//   - the same payload inflated in pieces (input and output piece sizes
//     chosen by the settings byte) must give that same count and bytes;
//   - round trip: the payload deflated by zlib itself, raw and zlib-wrapped,
//     with settings from the input, must come back whole with a capacity of
//     exactly its size, and must be refused (-1) with one byte less;
//   - the strict decoder against zlib: wherever it ends the payload's
//     stream, zlib at a capacity of exactly that count (where the strict
//     decoder is trusted) must give the same count and bytes, and so must
//     the adapter;
//   - the payload and its round-trip stream decoded in pieces as large
//     entries are, the strict decoder first and zlib after it refuses,
//     reading pieces of a size from the settings and with reads failing past
//     a cut from them too: the same count, bytes, and failed read as zlib
//     alone (the payload at the capacity from the input, the round-trip
//     stream at its size);
//   - the same decoded by several threads on small chunks
//     (codec/parallel_inflate.h): zlib's answer again.
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>

#include "codec/inflate_adapters.h"
#include "codec/strict_inflate.h"
#include "deflate_helpers.h"
#include "fuzz_inputs.h"
#include "fuzz_target.h"

namespace {

constexpr int raw_window_bits = -15;
constexpr int zlib_window_bits = 15;

using Adapter = int (*)(const uint8_t*, uint32_t, uint8_t*, uint32_t);

// One inflate with Z_FINISH on a fresh stream: the adapters' contract.
int fresh_inflate(int window_bits, const uint8_t* input, size_t input_length, uint8_t* output,
                  uint32_t capacity)
{
    z_stream stream{};
    if (inflateInit2(&stream, window_bits) != Z_OK)
        fuzz::report_finding("inflateInit2 failed in the reference");
    stream.next_in = const_cast<Bytef*>(input);
    stream.avail_in = static_cast<uInt>(input_length);
    stream.next_out = output;
    stream.avail_out = capacity;
    int result = inflate(&stream, Z_FINISH);
    int produced = result == Z_STREAM_END ? static_cast<int>(stream.total_out) : -1;
    inflateEnd(&stream);
    return produced;
}

void check_against_fresh_stream(const char* adapter_name, Adapter adapter, int window_bits,
                                const fuzz::SizedInput& input)
{
    std::unique_ptr<uint8_t[]> output(new uint8_t[input.capacity]);
    int produced = adapter(input.payload, static_cast<uint32_t>(input.payload_length),
                           output.get(), input.capacity);
    std::unique_ptr<uint8_t[]> expected(new uint8_t[input.capacity]);
    int expected_count = fresh_inflate(window_bits, input.payload, input.payload_length,
                                       expected.get(), input.capacity);
    if (produced != expected_count)
        fuzz::report_finding(std::string(adapter_name) + " returned " + std::to_string(produced) +
                             ", a fresh zlib stream " + std::to_string(expected_count));
    if (produced > 0 &&
        memcmp(output.get(), expected.get(), static_cast<size_t>(produced)) != 0)
        fuzz::report_finding(std::string(adapter_name) + " output differs from zlib's");
}

void check_pieces_against_fresh_stream(const char* kind, int window_bits,
                                       const fuzz::SizedInput& input)
{
    const size_t input_pieces[] = {1, 2, 61, 1u << 20};
    const size_t output_pieces[] = {1, 5, 300, 1u << 20};
    size_t input_piece = input_pieces[input.settings & 3];
    size_t output_piece = output_pieces[(input.settings >> 2) & 3];
    std::string payload(reinterpret_cast<const char*>(input.payload), input.payload_length);
    std::unique_ptr<uint8_t[]> expected(new uint8_t[input.capacity]);
    int expected_count = fresh_inflate(window_bits, input.payload, input.payload_length,
                                       expected.get(), input.capacity);
    std::string streamed;
    int64_t count = veqtest::inflate_in_pieces(window_bits, payload, input.capacity, input_piece,
                                               output_piece, &streamed);
    if (count != expected_count)
        fuzz::report_finding(std::string(kind) + " in pieces gave " + std::to_string(count) +
                             ", one call " + std::to_string(expected_count));
    if (count > 0 && memcmp(streamed.data(), expected.get(), static_cast<size_t>(count)) != 0)
        fuzz::report_finding(std::string(kind) + " in pieces gave other bytes than one call");
}

void check_strict_decoder_at_its_count(const char* adapter_name, Adapter adapter,
                                       int window_bits, const fuzz::SizedInput& input)
{
    static StrictInflateTables* const tables = strict_inflate_tables_make();
    if (tables == nullptr)
        fuzz::report_finding("no memory for the strict decoder's tables");
    std::unique_ptr<uint8_t[]> strict_output(new uint8_t[input.capacity + 1]);
    int64_t strict_count = strict_inflate(tables, window_bits > 0, input.payload,
                                          static_cast<uint32_t>(input.payload_length),
                                          strict_output.get(), input.capacity);
    if (strict_count < 0)
        return;
    uint32_t capacity = static_cast<uint32_t>(strict_count);
    std::unique_ptr<uint8_t[]> expected(new uint8_t[capacity + 1]);
    int expected_count =
        fresh_inflate(window_bits, input.payload, input.payload_length, expected.get(), capacity);
    if (expected_count != strict_count ||
        memcmp(strict_output.get(), expected.get(), capacity) != 0)
        fuzz::report_finding(std::string("the strict decoder ended with ") +
                             std::to_string(capacity) + " bytes, zlib at that capacity gave " +
                             std::to_string(expected_count) + " or other bytes");
    std::unique_ptr<uint8_t[]> output(new uint8_t[capacity + 1]);
    int produced = adapter(input.payload, static_cast<uint32_t>(input.payload_length),
                           output.get(), capacity);
    if (produced != expected_count ||
        (produced > 0 && memcmp(output.get(), expected.get(), static_cast<size_t>(produced)) != 0))
        fuzz::report_finding(std::string(adapter_name) + " at the strict decoder's count " +
                             std::to_string(capacity) + " differs from zlib");
}

// Deflate settings from one byte: level 0-9, strategy, window 9-15, memory
// level 1-9 (zlib's ranges; raw deflate takes no window of 8).
std::string deflate_payload(const fuzz::SizedInput& input, bool zlib_wrapped)
{
    uint8_t settings = input.settings;
    int level = settings % 10;
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    int strategy = strategies[(settings / 10) % 5];
    int window = 9 + (settings >> 5) % 7;
    int memory_level = 1 + (settings >> 3) % 9;
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, zlib_wrapped ? window : -window, memory_level,
                     strategy) != Z_OK)
        fuzz::report_finding("deflateInit2 failed");
    // zlib's deflateBound comes out short for some settings (level 0 with a
    // small window on an empty input needs one byte more), so the output
    // grows until the stream ends.
    std::string packed(deflateBound(&stream, static_cast<uLong>(input.payload_length)), '\0');
    stream.next_in = const_cast<Bytef*>(input.payload);
    stream.avail_in = static_cast<uInt>(input.payload_length);
    int result = Z_OK;
    while (result == Z_OK || result == Z_BUF_ERROR) {
        size_t written = stream.total_out;
        packed.resize(packed.size() * 2 + 64);
        stream.next_out = reinterpret_cast<Bytef*>(&packed[written]);
        stream.avail_out = static_cast<uInt>(packed.size() - written);
        result = deflate(&stream, Z_FINISH);
    }
    if (result != Z_STREAM_END)
        fuzz::report_finding("deflate failed");
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    return packed;
}

void check_round_trip(const char* adapter_name, Adapter adapter, bool zlib_wrapped,
                      const fuzz::SizedInput& input)
{
    std::string packed = deflate_payload(input, zlib_wrapped);
    const uint8_t* packed_bytes = reinterpret_cast<const uint8_t*>(packed.data());
    uint32_t size = static_cast<uint32_t>(input.payload_length);

    std::unique_ptr<uint8_t[]> output(new uint8_t[size]);
    int produced = adapter(packed_bytes, static_cast<uint32_t>(packed.size()), output.get(), size);
    if (produced != static_cast<int>(size) ||
        memcmp(output.get(), input.payload, input.payload_length) != 0)
        fuzz::report_finding(std::string(adapter_name) + " does not round-trip zlib's deflate");

    if (size == 0)
        return;
    std::unique_ptr<uint8_t[]> short_output(new uint8_t[size - 1]);
    if (adapter(packed_bytes, static_cast<uint32_t>(packed.size()), short_output.get(),
                size - 1) != -1)
        fuzz::report_finding(std::string(adapter_name) + " accepted a capacity one byte short");
}

// The same data decoded by several threads on chunks small enough that an
// input spans several, with reads ahead failing from a cut from the
// settings: the same count, bytes and failed read as zlib alone.
void check_split(const char* kind, int window_bits, const std::string& packed, uint32_t capacity,
                 uint64_t readable, uint8_t settings)
{
    uint32_t chunk_bytes = 16u << (settings & 7);
    unsigned helpers = 1 + ((settings >> 3) & 3);
    uint64_t peek_fails_from =
        (settings & 0x40) != 0 ? packed.size() * ((settings >> 1) & 0xF) / 16 : UINT64_MAX;
    veqtest::PieceDecoding alone =
        veqtest::decode_in_pieces(window_bits, packed, capacity, 1u << 20, readable, false);
    veqtest::PieceDecoding split = veqtest::decode_split(window_bits, packed, capacity, readable,
                                                         chunk_bytes, helpers, peek_fails_from);
    if (split.count != alone.count || split.bytes != alone.bytes ||
        split.read_failed != alone.read_failed || split.missing != alone.missing)
        fuzz::report_finding(std::string(kind) + " decoded by threads on chunks of " +
                             std::to_string(chunk_bytes) + " gave " + std::to_string(split.count) +
                             " with " + std::to_string(split.bytes.size()) +
                             " bytes taken, zlib alone " + std::to_string(alone.count) +
                             " with " + std::to_string(alone.bytes.size()));
}

void check_strict_pieces(const char* kind, int window_bits, const std::string& packed,
                         uint32_t capacity, uint8_t settings)
{
    const uint32_t read_sizes[] = {1, 3, 61, 4096};
    uint32_t read_size = read_sizes[settings & 3];
    uint64_t readable = packed.size();
    if ((settings & 0x80) != 0)
        readable = packed.size() * ((settings >> 2) & 0x1F) / 32;
    veqtest::PieceDecoding alone =
        veqtest::decode_in_pieces(window_bits, packed, capacity, read_size, readable, false);
    veqtest::PieceDecoding first =
        veqtest::decode_in_pieces(window_bits, packed, capacity, read_size, readable, true);
    if (first.count != alone.count || first.bytes != alone.bytes ||
        first.read_failed != alone.read_failed || first.missing != alone.missing)
        fuzz::report_finding(std::string(kind) + " in pieces, strict decoder first, gave " +
                             std::to_string(first.count) + " with " +
                             std::to_string(first.bytes.size()) + " bytes taken, zlib alone " +
                             std::to_string(alone.count) + " with " +
                             std::to_string(alone.bytes.size()) + ", at read size " +
                             std::to_string(read_size) + " and " + std::to_string(readable) +
                             " bytes readable");
    check_split(kind, window_bits, packed, capacity, readable, settings);
}

void check_strict_pieces_on(const char* kind, int window_bits, const fuzz::SizedInput& input)
{
    std::string payload(reinterpret_cast<const char*>(input.payload), input.payload_length);
    check_strict_pieces(kind, window_bits, payload, input.capacity, input.settings);
    std::string written = deflate_payload(input, window_bits > 0);
    check_strict_pieces(kind, window_bits, written, static_cast<uint32_t>(input.payload_length),
                        input.settings);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::SizedInput input;
    if (!fuzz::read_inflate_input(data, size, &input))
        return 0;
    check_against_fresh_stream("inflate_raw", inflate_raw, raw_window_bits, input);
    check_against_fresh_stream("inflate_zlib", inflate_zlib, zlib_window_bits, input);
    check_pieces_against_fresh_stream("raw deflate", raw_window_bits, input);
    check_pieces_against_fresh_stream("zlib-wrapped deflate", zlib_window_bits, input);
    check_round_trip("inflate_raw", inflate_raw, false, input);
    check_round_trip("inflate_zlib", inflate_zlib, true, input);
    check_strict_decoder_at_its_count("inflate_raw", inflate_raw, raw_window_bits, input);
    check_strict_decoder_at_its_count("inflate_zlib", inflate_zlib, zlib_window_bits, input);
    check_strict_pieces_on("raw deflate", raw_window_bits, input);
    check_strict_pieces_on("zlib-wrapped deflate", zlib_window_bits, input);
    return 0;
}
