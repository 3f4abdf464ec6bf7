// Raw and zlib-wrapped deflate decoding on a zlib stream that its owner
// keeps: one whole entry in one call, or one entry in pieces. Each owner (an
// extraction context, or the process-wide adapters of inflate_adapters.h)
// holds one stream per kind, made on first use and reset for every entry.
#pragma once

#include <cstddef>
#include <cstdint>

struct z_stream_s;

// Window bits as zlib takes them: -15 raw deflate (no header, no trailer),
// 15 the zlib wrapper (two-byte header, Adler-32 trailer, which zlib checks).
constexpr int inflate_raw_window_bits = -15;
constexpr int inflate_zlib_window_bits = 15;

struct StrictInflateTables;

// The most a made stream holds: zlib's state (about 7 KiB) and, once it has
// decoded in pieces or stopped before the end, its 32 KiB window, and the
// tables of the strict decoder (strict_inflate.h).
size_t inflate_stream_most_bytes();

struct InflateStream {
    int window_bits;                 // one of the two above
    z_stream_s* stream = nullptr;    // null until an allocation succeeds
    StrictInflateTables* strict = nullptr; // made with the stream; null without memory
    bool unusable = false;           // zlib refused to initialise it: for good
    uint32_t capacity = 0;           // piecewise decoding: bytes the entry may produce
    uint64_t produced = 0;           // piecewise decoding: bytes produced so far
};

enum class InflateReady {
    ready,
    unavailable, // no memory for the stream now, or zlib refused it earlier
    refused_now, // zlib refused to initialise it on this call: the caller
                 // reports "zlib initialization error" once
};

// Makes the stream on first use, and the strict decoder's tables with it
// (without memory for them, zlib decodes alone).
InflateReady inflate_stream_ready(InflateStream* inflater);

// Frees the zlib stream and the strict decoder's tables; the object may be
// used again.
void inflate_stream_release(InflateStream* inflater);

// Decodes the whole input as one inflate call with Z_FINISH on the reset
// stream would. Returns the number of bytes produced when the deflate stream
// ended within the input and the capacity, and -1 otherwise (or when the
// stream is not ready). `output` may be null when `capacity` is 0. The strict
// decoder goes first; whenever it does not end with exactly `capacity`
// bytes, zlib decodes the input again and answers.
int64_t inflate_stream_whole(InflateStream* inflater, const uint8_t* input, uint32_t input_length,
                             uint8_t* output, uint32_t capacity);

enum class InflateStatus {
    need_input,  // all input given is used; the stream has not ended
    output_full, // the output room given is full; call again with the input left
    ended,       // the deflate stream ended within the capacity
    failed,      // the stream is broken, or needs more than the capacity
};

// Starts decoding one entry of at most `capacity` bytes in pieces: resets
// the stream. False when the stream is not ready.
bool inflate_stream_begin(InflateStream* inflater, uint32_t capacity);

// Feeds `input` and writes at most `output_room` bytes to `output`, never
// past the capacity: sets *consumed and *written. Decoding in pieces this way
// gives exactly the outcome of inflate_stream_whole on the whole input with
// the same capacity: `ended` (with the same count, in `produced`) when that
// gives a count, and otherwise `failed`, or `need_input` once all the
// entry's input has been given.
InflateStatus inflate_stream_run(InflateStream* inflater, const uint8_t* input,
                                 uint32_t input_length, uint32_t* consumed, uint8_t* output,
                                 uint32_t output_room, uint32_t* written);
