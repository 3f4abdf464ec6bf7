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
