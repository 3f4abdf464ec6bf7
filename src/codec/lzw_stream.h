// Streaming LZW decoder: the same bytes and the same count as lzw_decode for
// every input and capacity, with input taken in pieces and output handed out
// in pieces, in a fixed amount of memory whatever the entry's size.
#pragma once

#include <cstdint>

// One dictionary entry. The string is known two ways: as a chain (the
// string of its prefix code followed by its last byte), which always holds,
// and as a span of the output from `start`, which can be copied in one go
// while the window still holds it.
struct LzwStreamEntry {
    uint32_t start; // output position of a copy of the string
    uint32_t chain; // bits 0-11 the length (2 to 3839), 12-23 the code of the
                    // string without its last byte (a literal or an entry),
                    // 24-31 the last byte
};

enum class LzwStreamStatus {
    need_input,   // every code in the given input is decoded; give the rest
    output_ready, // the window is full: take the output, then call again
    finished,     // the stream has ended (take any output left)
};

// Default sizes: a window of 1 MiB, of which the last 128 KiB stay when it
// slides on, so that the strings of recent codes can still be copied from it.
constexpr uint32_t lzw_stream_window_size = 1u << 20;
constexpr uint32_t lzw_stream_keep_size = 1u << 17;
// The smallest window: room for the longest string after what is kept.
constexpr uint32_t lzw_stream_min_window_size = 8192;

struct LzwStream {
    // The window holds the most recent output: window_size bytes and a few
    // more that the span copy may overwrite past a string's end.
    uint8_t* window = nullptr;
    uint32_t window_size = 0;
    uint32_t keep_size = 0;    // bytes kept at the front when the window slides on
    uint32_t window_start = 0; // output position of window[0]
    uint32_t write_index = 0;  // where the next byte goes in the window
    uint32_t taken_index = 0;  // output before this index has been taken
    LzwStreamEntry* dictionary = nullptr; // 4096 entries, indexed by code

    // One stream.
    uint32_t capacity = 0;     // bytes the output may hold
    uint64_t input_length = 0; // bytes in the whole stream
    uint64_t bit = 0;          // position of the next code in the stream
    uint8_t width = 9;         // current code width, 9 to 12
    uint32_t next_code = 258;  // next code to be defined
    uint32_t prev_length = 0;  // length of the previous code's string, which ends
                               // where the next byte goes; 0 when there is none
    uint32_t prev_code = 0;    // its code
    uint32_t pending_code = 0; // an entry whose last byte is the first byte of
                               // the next string written, or 0 for none
    bool finished = false;
};

// Allocates the window and the dictionary. `window_size` is raised to
// lzw_stream_min_window_size, `keep_size` cut to what leaves room for the
// longest string. False when out of memory.
bool lzw_stream_init(LzwStream* stream, uint32_t window_size = lzw_stream_window_size,
                     uint32_t keep_size = lzw_stream_keep_size);

// Frees what lzw_stream_init allocated; the stream may be initialised again.
void lzw_stream_release(LzwStream* stream);

// Starts decoding a stream of `input_length` bytes into at most `capacity`
// bytes of output. An initialised stream can be started any number of times.
void lzw_stream_begin(LzwStream* stream, uint32_t capacity, uint64_t input_length);

// Decodes the codes found in `input`, which holds `input_available` bytes of
// the stream from byte `input_offset` on. The offset must not lie past
// lzw_stream_input_position(); bytes before that position are no longer
// needed. Returns need_input when the next code needs bytes beyond the
// input given, output_ready when the window must be emptied before decoding
// can go on, and finished once the stream has ended by its own rules.
LzwStreamStatus lzw_stream_decode(LzwStream* stream, const uint8_t* input, uint64_t input_offset,
                                  uint32_t input_available);

// The first byte of the stream that the next call still needs.
uint64_t lzw_stream_input_position(const LzwStream* stream);

// Hands out the output produced since the last call: sets *data and returns
// the byte count. The bytes stay valid until the next lzw_stream_decode.
uint32_t lzw_stream_take_output(LzwStream* stream, const uint8_t** data);

// Bytes produced so far; once finished, what lzw_decode would return.
uint32_t lzw_stream_produced(const LzwStream* stream);
