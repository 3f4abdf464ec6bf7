// LZW decoder for compressed entries.
#pragma once

#include <cstdint>

// One dictionary entry: a span of output already written.
struct DictEntry {
    uint32_t start;  // position in the output
    uint16_t length; // bytes in the span
};

constexpr uint32_t lzw_dictionary_size = 4096;

// The state of one decoding run.
struct LzwState {
    uint8_t* output;       // caller's buffer
    uint32_t capacity;     // bytes the output may hold
    uint32_t length;       // bytes produced so far
    uint8_t width;         // current code width, 9 to 12
    uint32_t next_code;    // next code to be defined, from 258
    uint32_t prev_start;   // where the previous code's string starts in the output
    uint16_t prev_length;  // its length; 0 when there is none
    DictEntry* dictionary; // lzw_dictionary_size entries, indexed by code
};

// Decodes `input` into `output` and returns the number of bytes written,
// never more than `capacity`. The caller accepts the result only when the
// count is the size it expects. Returns 0 if the dictionary cannot be allocated.
// Bytes of the output past the returned count are scratch: short strings are
// copied in whole 16-byte chunks where the capacity leaves room for them.
uint32_t lzw_decode(uint8_t* output, uint32_t capacity, const uint8_t* input,
                    uint32_t input_length);

// The same on `dictionary`, lzw_dictionary_size entries that the caller
// keeps from one entry to the next: a decoder that unpacks many small
// entries then allocates nothing per entry. Whatever an earlier decoding
// left in it is never read, as only codes defined since the last clear are
// ever looked up.
uint32_t lzw_decode_with(DictEntry* dictionary, uint8_t* output, uint32_t capacity,
                         const uint8_t* input, uint32_t input_length);

// Width 9, next code 258, no previous string; allocates the dictionary on
// first use, otherwise clears it. -1 when the allocation fails, else 0.
int lzw_reset(LzwState* state);

// Defines next_code as the previous string plus one byte, and widens the
// code when the next free code reaches 2^width.
void lzw_add_entry(LzwState* state);

// Appends the string of `code` to the output. Returns its length, 0 when the
// code is not defined (nothing appended), -1 when the output has no room.
// May write up to 15 scratch bytes past the string, never past capacity.
int lzw_emit(LzwState* state, uint32_t code);
