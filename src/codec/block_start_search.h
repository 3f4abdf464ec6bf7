// Finding where a deflate block starts in the middle of a stream, without
// having decoded what comes before: the bit at which the header of a
// dynamic-Huffman block reads cleanly. Most bits fail within a few tests
// (not the last block, type 2, counts within the alphabets, a complete code
// of the code lengths); the rest have their whole header read as
// block_codes.h takes it. Such a bit is only a candidate: the bits of other
// data can look like a header too, so a decoding that starts there must be
// confirmed by the decoding before it ending at exactly that bit
// (parallel_inflate.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/block_codes.h"

// The first bit in [from_bit, to_bit) of `input` at which a dynamic block
// header, not marked last, reads cleanly within the bytes held; UINT64_MAX
// when there is none. `codes` is scratch.
uint64_t find_block_start(const uint8_t* input, size_t input_length, uint64_t from_bit,
                          uint64_t to_bit, BlockCodes* codes);
