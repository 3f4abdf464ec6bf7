// The streaming decoders run over packed data read in pieces: the loop that
// feeds a decoder the bytes it asks for and hands its output on, shared by
// extraction and the packer's read back. Memory stays the same whatever the
// data's size: the two buffers given and the decoder's own state.
#pragma once

#include <cstdint>

#include "codec/inflate_stream.h"
#include "codec/lzw_stream.h"

class InflateHelpers;

// Where the packed bytes come from and where the output goes.
struct PackedPieces {
    // Reads `length` bytes of the packed data from byte `position` on into
    // `buffer`. Returns false when they cannot all be read; the decoding
    // then stops with -1.
    bool (*read)(void* context, uint64_t position, uint8_t* buffer, uint32_t length);
    // Takes `length` bytes of output (0 and more); they stay valid only
    // during the call.
    void (*take)(void* context, const uint8_t* data, uint32_t length);
    void* context;
    uint64_t packed_length; // bytes of packed data in all
    uint8_t* input;         // piece_size bytes for the packed data
    uint8_t* output;        // piece_size bytes for inflated output (LZW uses its window)
    uint32_t piece_size;
    // Reads like `read`, from any thread, but a read that fails leaves no
    // trace: what the threads that decode a large stream ahead read with
    // (parallel_inflate.h). Null where the data cannot be read that way.
    bool (*peek)(void* context, uint64_t position, uint8_t* buffer, uint32_t length) = nullptr;
    // The helper threads a large stream may use; null for none.
    InflateHelpers* helpers = nullptr;
};

// Decodes the LZW stream of pieces->packed_length bytes into at most
// `capacity` bytes on an initialised `stream`. Returns what lzw_decode
// returns over the whole data (the count produced), or -1 when a read fails.
int64_t lzw_stream_decode_pieces(LzwStream* stream, uint32_t capacity,
                                 const PackedPieces& pieces);

// Inflates the packed data into at most `capacity` bytes on `inflater`.
// Returns the count produced once the stream ends, or -1 when it cannot be
// started, fails, lacks its end within the data, or a read fails: -1
// exactly when the single call over the whole data fails. The strict
// decoder goes first (strict_inflate_pieces.h), or for a large stream with
// helpers and peek given, the decoding by several threads
// (parallel_inflate.h); where it refuses, zlib decodes the data again and
// hands on what follows what it already took: the output, the reads and the
// answer are those of zlib alone.
int64_t inflate_stream_decode_pieces(InflateStream* inflater, uint32_t capacity,
                                     const PackedPieces& pieces);

// The decoding by the threads of `helpers` besides the caller's on chunks of
// `chunk_bytes` packed bytes (parallel_inflate.h; pieces.peek set), and
// zlib after it where it refuses, on a begun `inflater`. Returns false when
// it handed nothing on and left the answer open: the caller decodes as
// without helpers. Otherwise sets *produced to what the single call over
// the whole data gives.
bool inflate_stream_parallel_pieces(InflateStream* inflater, uint32_t capacity,
                                    const PackedPieces& pieces, uint32_t chunk_bytes,
                                    InflateHelpers& helpers, int64_t* produced);

// The same through zlib alone, reading in pieces of pieces.piece_size;
// the first `already_taken` bytes of output are not handed on.
int64_t inflate_stream_zlib_pieces(InflateStream* inflater, uint32_t capacity,
                                   const PackedPieces& pieces, uint64_t already_taken);
