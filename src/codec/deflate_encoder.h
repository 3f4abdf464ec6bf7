// Deflate encoding of one entry in pieces, through zlib: raw deflate (no
// header, no trailer) or the zlib wrapper (two-byte header, Adler-32
// trailer), the two streams the deflate adapters read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct z_stream_s;

class DeflateEncoder {
public:
    // `window_bits` as inflate_stream.h names them (inflate_raw_window_bits
    // or inflate_zlib_window_bits); `level` 0 to 9.
    DeflateEncoder(int window_bits, int level);
    ~DeflateEncoder();
    DeflateEncoder(const DeflateEncoder&) = delete;
    DeflateEncoder& operator=(const DeflateEncoder&) = delete;

    // False when zlib could not make its stream (out of memory).
    bool ready() const { return stream_ != nullptr; }

    // Encodes more of the entry, appending to `out`.
    void put(const uint8_t* data, size_t length, std::vector<uint8_t>* out);

    // Ends the block so far and aligns the stream with an empty stored
    // block: the same content, in other bytes.
    void flush_block(std::vector<uint8_t>* out);
    // Ends the stream; the encoder may then begin the next entry.
    void finish(std::vector<uint8_t>* out);

    // Drops a stream that was not finished: the next put begins a new one.
    void reset();

private:
    void run(const uint8_t* data, size_t length, int flush, std::vector<uint8_t>* out);

    z_stream_s* stream_ = nullptr;
};
