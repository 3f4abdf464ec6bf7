// Raw and zlib-wrapped deflate decoding of one whole entry.
#pragma once

#include <cstdint>

// Each decodes `input` into at most `capacity` bytes of `output`. Returns the
// number of bytes produced when the deflate stream ended within the given
// input and output, and -1 otherwise. Each owns one zlib stream, made on first
// use and reset for every call.
int inflate_raw(const uint8_t* input, uint32_t input_length, uint8_t* output,
                uint32_t capacity);
int inflate_zlib(const uint8_t* input, uint32_t input_length, uint8_t* output,
                 uint32_t capacity);

// True when `input` begins with a two-byte zlib header that zlib accepts:
// compression method 8 (deflate), a window of at most 32 KiB, no preset
// dictionary, and the pair, read as a big-endian number, a multiple of 31.
// inflate_zlib fails at once, writing nothing, on any other input.
bool has_zlib_header(const uint8_t* input, uint32_t input_length);
