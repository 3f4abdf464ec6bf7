// LZW decoder for compressed entries.
//
// Format notes
//
// Codes are packed least-significant bit first. The code at bit position b
// is the 24-bit little-endian value of the bytes at b/8 .. b/8 + 2, shifted
// right by b % 8 and masked to the current width (9 to 12 bits, so 19 bits
// of the window at most are ever needed). Codes 0-255 are literal bytes,
// 256 clears the dictionary, 257 ends the stream, and the first code the
// stream defines is 258.
//
// The span dictionary: an entry holds no bytes, only where its string
// starts in the output and how long it is. The string of a new code is the
// previous string plus the first byte of the string decoded after it, and
// since that string is written right behind the previous one, the span
// (prev_start, prev_length + 1) is exactly the new string. So a code is
// defined when the code *after* the one it extends is read, and expanding
// any code is a forward copy from earlier in the output.
//
// The KwKwK case: a stream may use the code that is being defined by that
// very code (code == next_code). Its entry is defined first, and its last
// byte is the first byte of its own expansion, i.e. the byte the copy writes
// first. A forward byte-by-byte copy reads that byte after writing it; a
// block copy that assumes no overlap would read it before it exists.
//
// The late widening: the width grows when the decoder's next free code
// reaches 2^width. Because the decoder defines each code one code later
// than the encoder that wrote it, an encoder must widen one code later than
// it would by its own count: without clears, the first 255 codes are 9 bits
// and the 256th is the first 10-bit code.
//
// String lengths: an entry is at most one byte longer than the longest
// string before it, and at most 4096 - 258 = 3838 codes are defined between
// clears, so no string is longer than 3839 bytes and the 16-bit length
// fields (DictEntry::length, prev_length) cannot overflow. Cutting an entry
// to the end of the output only ever shortens it.
#include "codec/lzw.h"

#include <cstdlib>
#include <cstring>

#include "codec/lzw_format.h"

namespace {

using lzw_format::clear_code;
using lzw_format::copy_span;
using lzw_format::end_code;
using lzw_format::first_free_code;
using lzw_format::max_width;
using lzw_format::min_width;
using lzw_format::read_code;

LZW_HOT void add_entry(LzwState* state)
{
    // Nothing to extend at the start of the stream, right after a clear,
    // or after an undefined code.
    if (state->prev_length == 0)
        return;

    // prev_start + prev_length never passes capacity, so the cut leaves at
    // least prev_length bytes.
    uint32_t entry_length = state->prev_length + 1u;
    uint32_t room = state->capacity - state->prev_start;
    if (entry_length > room)
        entry_length = room;

    // A full dictionary stores nothing more until the next clear code.
    if (state->next_code < lzw_dictionary_size) {
        DictEntry& entry = state->dictionary[state->next_code];
        entry.start = state->prev_start;
        entry.length = static_cast<uint16_t>(entry_length);
        ++state->next_code;
    }
    if ((state->next_code >> state->width) != 0 && state->width != max_width)
        ++state->width;
}

LZW_HOT int emit(LzwState* state, uint32_t code)
{
    if (code >= state->next_code)
        return 0;
    uint32_t room = state->capacity - state->length;
    if (code < clear_code) {
        if (1 > room)
            return -1;
        state->output[state->length] = static_cast<uint8_t>(code);
        return 1;
    }
    const DictEntry& entry = state->dictionary[code];
    if (entry.length > room)
        return -1;
    copy_span(state->output + state->length, state->output + entry.start, entry.length,
              state->length - entry.start, room);
    return entry.length;
}

// Back to the first code width and no codes defined; the dictionary's
// entries stay as they are, unread until defined again.
void restart_codes(LzwState* state)
{
    state->width = min_width;
    state->next_code = first_free_code;
    state->prev_start = 0;
    state->prev_length = 0;
}

} // namespace

int lzw_reset(LzwState* state)
{
    restart_codes(state);
    if (state->dictionary == nullptr) {
        state->dictionary =
            static_cast<DictEntry*>(calloc(lzw_dictionary_size, sizeof(DictEntry)));
        if (state->dictionary == nullptr)
            return -1;
    } else {
        memset(state->dictionary, 0, lzw_dictionary_size * sizeof(DictEntry));
    }
    return 0;
}

void lzw_add_entry(LzwState* state)
{
    add_entry(state);
}

int lzw_emit(LzwState* state, uint32_t code)
{
    return emit(state, code);
}

uint32_t lzw_decode(uint8_t* output, uint32_t capacity, const uint8_t* input,
                    uint32_t input_length)
{
    auto* dictionary = static_cast<DictEntry*>(calloc(lzw_dictionary_size, sizeof(DictEntry)));
    if (dictionary == nullptr)
        return 0;
    uint32_t produced = lzw_decode_with(dictionary, output, capacity, input, input_length);
    free(dictionary);
    return produced;
}

uint32_t lzw_decode_with(DictEntry* dictionary, uint8_t* output, uint32_t capacity,
                         const uint8_t* input, uint32_t input_length)
{
    LzwState state{};
    state.output = output;
    state.capacity = capacity;
    state.length = 0;
    state.dictionary = dictionary;
    restart_codes(&state);

    // 64 bits: an input of more than 512 MiB has more bit positions than
    // 32 bits can count.
    uint64_t bit = 0;
    // Every code is read from three bytes, so a code that starts in the last
    // two bytes of the input is never read; this also ends a stream that
    // lacks the end code.
    while (input_length >= 3 && bit / 8 < input_length - 2) {
        uint32_t code = read_code(input, bit, state.width);
        bit += state.width;

        if (code == end_code)
            break;
        if (code == clear_code) {
            restart_codes(&state);
            continue;
        }
        int emitted;
        if (code == state.next_code) {
            add_entry(&state);
            emitted = emit(&state, code);
        } else {
            emitted = emit(&state, code);
            add_entry(&state);
        }
        if (emitted < 0)
            break;
        state.prev_start = state.length;
        state.prev_length = static_cast<uint16_t>(emitted);
        state.length += static_cast<uint32_t>(emitted);
    }
    return state.length;
}
