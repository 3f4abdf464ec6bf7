// The reader's decoders run over an entry in pieces, for the packer: the
// decoder trial a reader makes at an entry's turn, and the read back that
// compares what a decoder gives with the bytes that went in. A fixed amount
// of memory whatever the entry's size.
#pragma once

#include <cstdint>
#include <cstdio>

#include "codec/inflate_stream.h"
#include "codec/lzw_stream.h"
#include "archive/decoder_trial.h"

// Bytes to read: from memory, or from a file at an offset (through a stream
// or a descriptor).
struct ByteSource {
    const uint8_t* data = nullptr;
    FILE* stream = nullptr;
    int fd = -1;
    uint64_t offset = 0;
    uint64_t length = 0;
};

// Reads up to `length` bytes from `at` within the source; returns the count.
uint32_t read_source(const ByteSource& source, uint64_t at, uint8_t* buffer, uint32_t length);

// The decoders and buffers of one thread.
struct PieceDecoder {
    LzwStream lzw;
    bool lzw_ready = false;
    InflateStream raw = {inflate_raw_window_bits};
    InflateStream zlib = {inflate_zlib_window_bits};
    uint8_t* input = nullptr;
    uint8_t* output = nullptr;
    uint8_t* expected = nullptr;
};

void piece_decoder_release(PieceDecoder* decoder);

// Each of the decoder's buffers holds this many bytes.
constexpr uint32_t piece_decoder_buffer_size = 1u << 20;

// Makes the decoder's buffers and LZW state; false when out of memory.
bool piece_decoder_ready(PieceDecoder* decoder);

// Whether two sources hold the same bytes, compared piece by piece through
// the buffers of a ready decoder.
bool same_source_bytes(PieceDecoder* decoder, const ByteSource& left, const ByteSource& right);


struct DecodeResult {
    int64_t produced = -1;  // what the whole-buffer decoder returns: its count, or -1
    bool same_bytes = true; // every byte produced equals `expected` (when given)
    bool read_failed = false;
};

// Where a decoder's output goes besides the comparison: `take` gets each
// piece, valid only during the call.
struct OutputSink {
    void (*take)(void* context, const uint8_t* data, uint32_t length);
    void* context;
};

// Runs decoder `decoder_index` over `packed` with the capacity `size`, as
// the reader's trial does, and compares its output with `expected` when one
// is given, handing it to `sink` when one is given. Returns false only when
// out of memory.
bool decode_entry(PieceDecoder* decoder, int decoder_index, const ByteSource& packed, uint32_t size,
                  const ByteSource* expected, DecodeResult* result,
                  const OutputSink* sink = nullptr);

// The tie the trial settles when LZW wins (archive/decoder_trial.h): does
// the data, if it begins with a zlib header, decode as zlib-wrapped deflate
// to exactly `size`? Compared with `expected` when one is given.
enum class TieAttempt { taken, not_taken, read_failed, out_of_memory };
TieAttempt attempt_zlib_tie(PieceDecoder* decoder, const ByteSource& packed, uint32_t size,
                            const ByteSource* expected, DecodeResult* result);

// The reader's decoder trial (archive/decoder_trial.h) over `packed` from
// `start_index`, each attempt's output compared with `expected` when one is
// given. `same_bytes` is the comparison of the output the trial takes (the
// zlib-wrapped one when it settles a tie).
struct PackTrial {
    TrialOutcome outcome;
    bool same_bytes = false;
};

// Returns false only when out of memory; a packed source that cannot be
// read whole gives a trial that stopped.
bool trial_entry(PieceDecoder* decoder, int start_index, const ByteSource& packed, uint32_t size,
                 const ByteSource* expected, PackTrial* trial);
