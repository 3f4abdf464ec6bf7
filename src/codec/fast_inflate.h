// A faster deflate decoder beside zlib's, where the build has one.
//
// zlib's inflate defines what the extractor accepts, and a faster decoder
// may accept more: another library's decoder can take a damaged stream that
// zlib refuses (header counts past the alphabets, the codewords without a
// meaning, an incomplete code) and decode it to the very size an entry
// promises. So the fast decoder only ever says "this stream ended with
// exactly the bytes asked for"; anything else, a failure or another count,
// is no answer, and zlib decodes the entry again and gives its own. Only a
// decoder that refuses what zlib refuses, wherever a stream can end at its
// size, may stand behind this interface (tests/codec/inflate_edge_streams_test
// and the inflate fuzz target hold it to that).
//
// The build picks the decoder (CMakeLists.txt): isa-l's inflate where
// Debian's libisal-dev is found, none elsewhere (the Windows and web builds
// and systems without it), where every call answers "no answer".
#pragma once

#include <cstddef>
#include <cstdint>

struct FastInflater;

// Whether this build has a fast decoder.
bool fast_inflate_built_in();

// The decoder's state, for one stream at a time; nullptr when the build has
// none or memory ran out (then zlib decodes everything).
FastInflater* fast_inflater_make(bool zlib_wrapped);
void fast_inflater_free(FastInflater* inflater);

// The most a state holds, for the memory budget.
size_t fast_inflater_bytes();

// Decodes the whole input in one call into at most `capacity` bytes.
// Returns the count when the stream ended within the input and the
// capacity, -1 otherwise. A caller trusts only a count of exactly
// `capacity` (see above); below it, the bytes of `output` are scratch.
int64_t fast_inflate_whole(FastInflater* inflater, const uint8_t* input, uint32_t input_length,
                           uint8_t* output, uint32_t capacity);

// Decoding in pieces: begin, then run with each piece of input in turn.
enum class FastInflateStatus {
    going,   // call again: with more input once all was used, else with output room
    ended,   // the stream has ended
    refused, // no answer: broken, unsupported, or no progress
};

void fast_inflate_begin(FastInflater* inflater);

// Feeds `input` and writes at most `output_room` bytes: sets *consumed and
// *written.
FastInflateStatus fast_inflate_run(FastInflater* inflater, const uint8_t* input,
                                   uint32_t input_length, uint32_t* consumed, uint8_t* output,
                                   uint32_t output_room, uint32_t* written);
