// What the extraction of an entry works with: the archive it reads from and
// a context that owns every buffer and decoder state, so that each thread
// that prepares entries can have one of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "codec/inflate_stream.h"
#include "codec/lzw.h"
#include "codec/lzw_stream.h"

class InflateHelpers;

// The archive entries are read from. Reads go through the descriptor at an
// offset and never move the stream's position (so the table walk, which
// reads the same stream, carries on undisturbed), so any number of threads
// may read at once.
struct ArchiveSource {
    FILE* file = nullptr;
    int fd = -1;
    uint64_t size = 0; // bytes in the archive, learned once
};

// Entries whose size and packed size are both at most this are read and
// decoded whole in memory and written with one write; larger ones are
// decoded in pieces into a temporary file. Two buffers of this size are the
// most a context holds for whole entries (see bench/README.md for how the
// line was chosen); the build may set another line for measurements.
#ifndef UNVEQ_IN_MEMORY_LIMIT
#define UNVEQ_IN_MEMORY_LIMIT (4u << 20)
#endif
constexpr uint32_t default_in_memory_limit = UNVEQ_IN_MEMORY_LIMIT;

// Pieces of entry data read from the archive, and of inflated output
// written, on the way through a large entry.
constexpr uint32_t stream_piece_size = 1u << 20;

struct ExtractContext {
    uint32_t in_memory_limit = default_in_memory_limit;
    // A test run's (-t): entries are decoded as for writing, and their
    // content is dropped as it comes: no temporary file, no bytes kept.
    bool discards_content = false;

    // Set by the run when it ends early: an entry decoded in pieces stops at
    // its next piece, as a short read, since nothing of it will be shown.
    const std::atomic<bool>* stop = nullptr;

    // The threads a run with workers lends to the decoding of a large
    // deflate entry (codec/parallel_inflate.h); null for none.
    InflateHelpers* inflate_helpers = nullptr;

    // Whole entries: grown to the largest entry seen (within the limit),
    // never shrunk, released with the context.
    uint8_t* packed_buffer = nullptr;
    uint32_t packed_capacity = 0;
    uint8_t* unpacked_buffer = nullptr;
    uint32_t unpacked_capacity = 0;
    // Where the zlib-wrapped decoder writes when it settles a tie with LZW;
    // it becomes the unpacked buffer when zlib wins.
    uint8_t* tie_buffer = nullptr;
    uint32_t tie_capacity = 0;

    // The LZW dictionary of whole entries, made on the first and kept: small
    // entries are many, and each would otherwise allocate and free it.
    DictEntry* lzw_dictionary = nullptr;

    // Entries in pieces: made on the first large entry.
    uint8_t* input_buffer = nullptr;  // stream_piece_size bytes of packed data
    uint8_t* output_buffer = nullptr; // stream_piece_size bytes of inflated data
    LzwStream lzw;
    bool lzw_ready = false;

    // The two zlib streams, made on first use and reset for every entry.
    InflateStream raw_inflater = {inflate_raw_window_bits};
    InflateStream zlib_inflater = {inflate_zlib_window_bits};
};

// The context's LZW dictionary for whole entries, made on first use;
// nullptr when out of memory.
DictEntry* context_lzw_dictionary(ExtractContext* context);

// Frees everything the context holds; it may be used again afterwards.
void extract_context_release(ExtractContext* context);
