// The strict deflate decoder (strict_inflate.h) over packed data read in
// pieces, for entries too large to hold whole: the same decoder at the same
// speed, with the last 32 KiB of output kept for the matches that reach back.
//
// Its output goes on as it is decoded, so that a doubt can arise after some
// of it has left. That is sound because every byte it hands on is a byte
// zlib gives at the same place: it decodes only codes zlib builds the same
// way, hands on nothing decoded from past the data, and where it refuses, zlib
// decodes the stream again from its start and hands on what follows those
// bytes (inflate_stream_decode_pieces). It also reads the data in zlib's
// pieces, each only once zlib would have asked for it too: a piece it reads
// is needed to decode a symbol, or a header, that zlib decodes as well. So
// zlib, decoding again after a short read, comes to the same read.
#pragma once

#include <cstdint>

#include "codec/piece_driver.h"

struct StrictInflateTables;

// The output buffer the decoder needs at least: the 32 KiB window and room
// past it for some rounds of symbols.
constexpr uint32_t strict_pieces_least_output = 40u << 10;

struct StrictPiecesOutcome {
    int64_t produced = -1;   // the count, when the stream ended at exactly the capacity
    bool refused = false;    // otherwise zlib must decide (after a short read too) ...
    uint64_t handed_on = 0;  // ... after this many bytes were already taken
};

// Decodes the raw deflate (`zlib_wrapped` false) or zlib-wrapped stream of
// `pieces` (pieces.output of pieces.piece_size bytes, at least
// strict_pieces_least_output, is its window) into at most `capacity`
// bytes, reading pieces of `read_size` bytes (at most pieces.piece_size) as
// the zlib loop would. Accepts only a stream that ends at exactly the
// capacity with nothing in it raising a doubt.
StrictPiecesOutcome strict_inflate_pieces(StrictInflateTables* tables, bool zlib_wrapped,
                                          uint32_t capacity, const PackedPieces& pieces,
                                          uint32_t read_size);
