// Decoding a run of deflate blocks from the middle of a stream: from a given
// bit, block after block, to the first block end at or past a given bit. The
// blocks of one stream can so be decoded at once by several threads, each
// from where a block starts (block_start_search.h, parallel_inflate.h).
//
// Matches may reach back up to 32 KiB before the first block, into output
// that another thread decodes. Where that window is not known yet, output is
// written as 16-bit values: a byte as itself, and a byte copied from the
// window as a marker, 256 plus its place in the window, which is replaced
// once the window is known. Where the window is known, output is bytes.
//
// The decoder is as strict as the strict decoder (strict_inflate.h): it
// takes only codes that zlib builds the same way (block_codes.h), refuses
// every stream zlib refuses (type 3, a stored length whose check fails,
// symbols the alphabets lack, a distance past the start of the output) and
// any bit past the bytes held. So the blocks it decodes are blocks zlib
// decodes into the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/block_codes.h"

// Entries of the window in front of the output: a match reaches back at
// most this far.
constexpr uint32_t span_window = 32768;
// Entries past the capacity that match copies may scribble on.
constexpr size_t span_slack = 64;
// Values from this on are markers: window entry (value - span_marker).
constexpr uint16_t span_marker = 256;

struct SpanJob {
    const uint8_t* input;    // the packed bytes held
    size_t input_length;
    uint64_t start_bit;      // where the first block starts, from input[0]
    uint64_t stop_bit;       // stop at the first block end at or past this bit,
    uint64_t soft_input_bit; // or at or past this one,
    size_t soft_output;      // or once this many entries are out
    size_t capacity;         // entries of output room; more is refused
};

enum class SpanEnd {
    stopped,     // at a block end, as the job asked; not the last block
    final_block, // the stream's last block ended
    refused,     // a doubt, or past the bytes held or the capacity
};

struct SpanResult {
    SpanEnd end = SpanEnd::refused;
    uint64_t end_bit = 0;  // where the decoding stopped, from input[0]
    size_t produced = 0;   // entries of output
};

// Decodes with the window unknown into output[span_window ...]: output has
// span_window + capacity + span_slack entries, and its first span_window are
// set to the window's markers here. `codes` is scratch for dynamic blocks.
SpanResult span_inflate_marked(const SpanJob& job, BlockCodes* codes, uint16_t* output);

// Decodes with the window known: output[span_window - window_length ...
// span_window) holds the `window_length` bytes before the first block (all
// there is, or the last 32 KiB); a match reaching further back is refused.
SpanResult span_inflate_known(const SpanJob& job, BlockCodes* codes, uint8_t* output,
                              uint32_t window_length);
