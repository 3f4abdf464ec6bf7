// Raw and zlib-wrapped deflate decoding of one whole entry.
#pragma once

#include <cstdint>

// Each decodes `input` into at most `capacity` bytes of `output`. Returns the
// number of bytes produced when the deflate stream ended within the given
// input and output, and -1 otherwise. Each owns one zlib stream per thread,
// made on first use and reset for every call, so threads may decode at once.
int inflate_raw(const uint8_t* input, uint32_t input_length, uint8_t* output,
                uint32_t capacity);
int inflate_zlib(const uint8_t* input, uint32_t input_length, uint8_t* output,
                 uint32_t capacity);

// The streams zlib refused to initialise (inflateInit2 failed; the adapter
// then fails for good on that thread) since the last call on this thread, as
// the bits below. The adapters print nothing: the caller reports a refusal
// as "\nError: zlib initialization error", once per kind of stream.
constexpr unsigned inflate_raw_refused = 1;
constexpr unsigned inflate_zlib_refused = 2;
unsigned inflate_take_refusals();
