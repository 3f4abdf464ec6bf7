// A deflate decoder for whole buffers that accepts a strict subset of what
// zlib accepts: the streams that encoders write. Wherever it accepts a
// stream, it gives zlib's bytes and count; it refuses everything it is not
// sure of (an incomplete code, a code of one codeword, a stream cut short,
// anything zlib would refuse), and its caller then lets zlib decide (see
// inflate_stream.h). It decodes about two to three times as fast as zlib: a
// 64-bit bit buffer refilled a word at a time without a branch, table
// entries that carry the bits they use up with the extra bits, so that a
// symbol costs one lookup and one shift, up to three literals per refill,
// the next entry looked up before a match is copied, and matches copied
// eight bytes at a time into room kept free past them, with a careful loop
// near the ends of the input and output. Entries too large to hold whole go
// through the same decoder in pieces (strict_inflate_pieces.h).
#pragma once

#include <cstdint>

struct StrictInflateTables;

// The decoding tables, for one stream at a time; nullptr without memory.
StrictInflateTables* strict_inflate_tables_make();
void strict_inflate_tables_free(StrictInflateTables* tables);
uint32_t strict_inflate_tables_bytes();

// Decodes the raw deflate (`zlib_wrapped` false) or zlib-wrapped stream in
// `input` into at most `capacity` bytes of `output`. Returns the count when
// the stream ended within the input and the capacity and nothing in it
// raised a doubt, -1 otherwise (output past the count is scratch).
int64_t strict_inflate(StrictInflateTables* tables, bool zlib_wrapped, const uint8_t* input,
                       uint32_t input_length, uint8_t* output, uint32_t capacity);
