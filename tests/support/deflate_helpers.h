// Test-side deflate helpers: zlib's own deflate with chosen settings, one
// inflate call over a whole input, and a driver of the piecewise inflate
// (codec/inflate_stream.h) that feeds the input and takes the output in
// pieces of chosen sizes, the way the extraction does with its buffers, so
// that tests and fuzz targets can hold the two against each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace veqtest {

// `data` deflated by zlib with the given window bits (negative: raw), level
// and strategy (Z_DEFAULT_STRATEGY is 0), in one Z_FINISH call.
std::string deflate_with(const std::string& data, int window_bits, int level, int strategy = 0);

// A case for tests over zlib's streams: `content` to deflate at `level` with
// `strategy`, printed and named in test output by `name`.
struct DeflateCase {
    const char* name;
    std::string content;
    int level;
    int strategy;
};

void PrintTo(const DeflateCase& c, std::ostream* out);

// `c.content` deflated by zlib as the case asks, with the given window bits.
std::string deflate_with(const DeflateCase& c, int window_bits);

// Decodes `input` as one entry of at most `capacity` bytes with the given
// window bits (-15 raw, 15 zlib-wrapped), giving `input_piece` bytes of input
// and `output_piece` bytes of output room per call, each as an exactly sized
// heap copy. Returns the count when the stream ended, -1 otherwise; the bytes
// go to *output. One stream per window bits serves every call, reset each
// time, as in the extraction.
int64_t inflate_in_pieces(int window_bits, const std::string& input, uint32_t capacity,
                          size_t input_piece, size_t output_piece, std::string* output);

// One inflate call with Z_FINISH on a fresh stream over the whole input:
// the count when the stream ended, -1 otherwise; the bytes go to *output.
int64_t inflate_at_once(int window_bits, const std::string& input, uint32_t capacity,
                        std::string* output);

// What decoding an entry's packed data in pieces came to (piece_driver.h).
struct PieceDecoding {
    int64_t count = -1;
    std::string bytes;        // all output taken, in order
    bool read_failed = false; // a read reached past the readable bytes
    uint64_t missing = 0;     // then the bytes it lacked, as the extraction counts them
};

// Decodes `packed` as one entry of at most `capacity` bytes in pieces of
// `read_size` bytes, as the extraction does, with reads past the first
// `readable` bytes failing. With `strict_first`, the strict decoder goes
// first and zlib answers after it refuses (at a read size of 64 KiB and
// more, exactly inflate_stream_decode_pieces); otherwise zlib alone.
PieceDecoding decode_in_pieces(int window_bits, const std::string& packed, uint32_t capacity,
                               uint32_t read_size, uint64_t readable, bool strict_first);

// The same decoded by `helper_count` threads besides the caller's on chunks
// of `chunk_bytes` packed bytes (codec/parallel_inflate.h), reading in
// pieces of a MiB, with zlib behind it, and as without helpers when that
// path leaves the answer open. Reads past `readable` fail. As in the
// extraction, the threads read ahead only when all of the data is there to
// read; reads ahead from `peek_fails_from` on fail without a trace (a read
// error of the moment), which the decoding of record must not notice.
PieceDecoding decode_split(int window_bits, const std::string& packed, uint32_t capacity,
                           uint64_t readable, uint32_t chunk_bytes, unsigned helper_count,
                           uint64_t peek_fails_from = UINT64_MAX);

} // namespace veqtest
