// Streaming LZW decoder (see lzw_stream.h; the format is described in
// lzw.cpp).
//
// The whole-buffer decoder keeps every dictionary string as a span of the
// output it has written, which needs the whole output in memory: without
// clears, a code may stand for bytes written gigabytes earlier. Here the
// output lives in a window that slides on, and each entry also records its
// string as a chain: the code of the string without its last byte, and that
// byte. A string whose span still lies in the window is copied from there as
// before; one whose span has slid out is rebuilt from its chain, back to
// front, and every entry on the chain then gets the copy just written as its
// new span, so it is rebuilt at most once per slide.
//
// The last byte of a new entry is the first byte written after the previous
// string. Usually that is the first byte of the string just emitted. After an
// undefined code (which emits nothing) and for the code being defined by its
// own use, the byte is not written yet: the entry is pending, and the next
// string emitted, whatever it is, supplies its first byte. For the code being
// defined that is its own first byte, as in the whole-buffer decoder.
//
// The whole-buffer decoder cuts a new entry to the end of the output. That
// happens only when the output is already full, and then every further
// defined code stops the run without being expanded, so the streaming
// decoder keeps the uncut length, which its chains need.
#include "codec/lzw_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codec/lzw.h"
#include "codec/lzw_format.h"

namespace {

using lzw_format::clear_code;
using lzw_format::copy_chunk;
using lzw_format::copy_span;
using lzw_format::end_code;
using lzw_format::first_free_code;
using lzw_format::max_string_length;
using lzw_format::max_width;
using lzw_format::min_width;
using lzw_format::read_code;

// An entry's chain field (see LzwStreamEntry).
constexpr uint32_t chain_length_mask = 0xFFF;
constexpr uint32_t chain_prefix_shift = 12;
constexpr uint32_t chain_last_shift = 24;

LZW_HOT uint32_t chain_length(uint32_t chain)
{
    return chain & chain_length_mask;
}

LZW_HOT uint32_t chain_prefix(uint32_t chain)
{
    return (chain >> chain_prefix_shift) & 0xFFF;
}

LZW_HOT uint8_t chain_last(uint32_t chain)
{
    return static_cast<uint8_t>(chain >> chain_last_shift);
}

// The state of the decoding loop, copied out of the stream on entry and back
// on exit, so that the compiler can keep it in registers.
struct Run {
    uint8_t* window;
    LzwStreamEntry* dictionary;
    uint32_t window_start;
    uint32_t write_index;
    uint32_t capacity_index; // capacity as an index into the window (may lie past its end)
    uint32_t copy_room_end;  // window bytes the span copy may write, overrun included
    uint32_t width;
    uint32_t next_code;
    uint32_t prev_length;
    uint32_t prev_code;
    uint32_t pending_code;
};

// Defines next_code as the previous string plus one byte: `last` when it is
// known, otherwise the first byte of the next string emitted. The previous
// string ends where the next byte goes.
LZW_HOT void define_entry(Run& run, bool last_known, uint8_t last)
{
    if (run.prev_length == 0)
        return;
    if (run.next_code < lzw_dictionary_size) {
        LzwStreamEntry& entry = run.dictionary[run.next_code];
        entry.start = run.window_start + run.write_index - run.prev_length;
        entry.chain = (run.prev_length + 1) | run.prev_code << chain_prefix_shift |
                      static_cast<uint32_t>(last) << chain_last_shift;
        if (!last_known)
            run.pending_code = run.next_code;
        ++run.next_code;
    }
    if ((run.next_code >> run.width) != 0 && run.width != max_width)
        ++run.width;
}

// Completes a pending entry with the first byte of the string just written.
LZW_HOT void complete_pending(Run& run)
{
    if (run.pending_code != 0) {
        uint32_t& chain = run.dictionary[run.pending_code].chain;
        chain = (chain & ((1u << chain_last_shift) - 1)) |
                static_cast<uint32_t>(run.window[run.write_index]) << chain_last_shift;
        run.pending_code = 0;
    }
}

// Writes the string of `code` from its chain, back to front, and makes the
// copy the span of every entry on the chain: each is a prefix of it. A
// pending entry (only the newest can be one) ends with its own first byte.
void rebuild_from_chain(Run& run, uint32_t code, uint32_t length)
{
    uint8_t* destination = run.window + run.write_index;
    uint32_t position = run.window_start + run.write_index;
    bool ends_with_first = code == run.pending_code;
    uint32_t index = length;
    while (code >= first_free_code && index > 0) {
        LzwStreamEntry& entry = run.dictionary[code];
        destination[--index] = chain_last(entry.chain);
        entry.start = position;
        code = chain_prefix(entry.chain);
    }
    destination[0] = static_cast<uint8_t>(code);
    if (ends_with_first)
        destination[length - 1] = destination[0];
}

// Appends the string of `code`. Returns its length, 0 when the code is not
// defined, -1 when the output has no room for it.
LZW_HOT int emit(Run& run, uint32_t code)
{
    if (code >= run.next_code)
        return 0;
    uint32_t room = run.capacity_index - run.write_index;
    if (code < clear_code) {
        if (1 > room)
            return -1;
        run.window[run.write_index] = static_cast<uint8_t>(code);
        complete_pending(run);
        return 1;
    }
    const LzwStreamEntry& entry = run.dictionary[code];
    uint32_t length = chain_length(entry.chain);
    if (length > room)
        return -1;
    if (entry.start >= run.window_start) {
        uint32_t source_index = entry.start - run.window_start;
        copy_span(run.window + run.write_index, run.window + source_index, length,
                  run.write_index - source_index, run.copy_room_end - run.write_index);
    } else {
        rebuild_from_chain(run, code, length);
    }
    complete_pending(run);
    return static_cast<int>(length);
}

void reset_dictionary(Run& run)
{
    run.width = min_width;
    run.next_code = first_free_code;
    run.prev_length = 0;
    run.pending_code = 0;
}

Run load_run(const LzwStream* stream)
{
    Run run;
    run.window = stream->window;
    run.dictionary = stream->dictionary;
    run.window_start = stream->window_start;
    run.write_index = stream->write_index;
    run.capacity_index = stream->capacity - stream->window_start;
    run.copy_room_end = stream->window_size + copy_chunk;
    run.width = stream->width;
    run.next_code = stream->next_code;
    run.prev_length = stream->prev_length;
    run.prev_code = stream->prev_code;
    run.pending_code = stream->pending_code;
    return run;
}

void store_run(const Run& run, LzwStream* stream)
{
    stream->write_index = run.write_index;
    stream->width = static_cast<uint8_t>(run.width);
    stream->next_code = run.next_code;
    stream->prev_length = run.prev_length;
    stream->prev_code = run.prev_code;
    stream->pending_code = run.pending_code;
}

// Past this write index the window has no room left for the longest string,
// and slides on.
uint32_t slide_index(const LzwStream* stream)
{
    return stream->window_size - max_string_length;
}

// Moves the last keep_size bytes of output to the front of the window. Only
// once everything before has been taken.
void slide_window(LzwStream* stream)
{
    uint32_t kept = std::min(stream->keep_size, stream->write_index);
    uint32_t dropped = stream->write_index - kept;
    memmove(stream->window, stream->window + dropped, kept);
    stream->window_start += dropped;
    stream->write_index = kept;
    stream->taken_index = kept;
}

enum class LoopEnd { stream_end, input_end, window_full };

// Decodes codes that start before `limit_byte` (relative to the input),
// until the window has no room left for the longest string. `bit` is the
// position of the next code relative to the input.
LoopEnd decode_codes(LzwStream* stream, const uint8_t* input, uint64_t* bit, uint64_t limit_byte,
                     bool limit_is_stream_end)
{
    Run run = load_run(stream);
    uint32_t slide_at = slide_index(stream);
    uint64_t position = *bit;
    LoopEnd end = limit_is_stream_end ? LoopEnd::stream_end : LoopEnd::input_end;
    while (position / 8 < limit_byte) {
        if (run.write_index > slide_at) {
            end = LoopEnd::window_full;
            break;
        }
        uint32_t code = read_code(input, position, static_cast<uint8_t>(run.width));
        position += run.width;

        if (code == end_code) {
            end = LoopEnd::stream_end;
            break;
        }
        if (code == clear_code) {
            reset_dictionary(run);
            continue;
        }
        int emitted;
        if (code == run.next_code) {
            define_entry(run, false, 0);
            emitted = emit(run, code);
        } else {
            emitted = emit(run, code);
            if (emitted < 0) {
                end = LoopEnd::stream_end;
                break;
            }
            define_entry(run, emitted > 0, run.window[run.write_index]);
        }
        if (emitted < 0) {
            end = LoopEnd::stream_end;
            break;
        }
        run.prev_length = static_cast<uint32_t>(emitted);
        run.prev_code = code;
        run.write_index += static_cast<uint32_t>(emitted);
    }
    store_run(run, stream);
    *bit = position;
    return end;
}

} // namespace

bool lzw_stream_init(LzwStream* stream, uint32_t window_size, uint32_t keep_size)
{
    lzw_stream_release(stream);
    window_size = std::max(window_size, lzw_stream_min_window_size);
    // After a slide the kept bytes must end below the point where the
    // window slides again, or it would slide at once without progress.
    uint32_t most_kept = window_size - max_string_length - 1;
    stream->window_size = window_size;
    stream->keep_size = std::min(keep_size, most_kept);
    stream->window = static_cast<uint8_t*>(malloc(window_size + copy_chunk));
    stream->dictionary =
        static_cast<LzwStreamEntry*>(calloc(lzw_dictionary_size, sizeof(LzwStreamEntry)));
    if (stream->window == nullptr || stream->dictionary == nullptr) {
        lzw_stream_release(stream);
        return false;
    }
    return true;
}

void lzw_stream_release(LzwStream* stream)
{
    free(stream->window);
    free(stream->dictionary);
    stream->window = nullptr;
    stream->dictionary = nullptr;
}

void lzw_stream_begin(LzwStream* stream, uint32_t capacity, uint64_t input_length)
{
    stream->window_start = 0;
    stream->write_index = 0;
    stream->taken_index = 0;
    stream->capacity = capacity;
    stream->input_length = input_length;
    stream->bit = 0;
    stream->width = min_width;
    stream->next_code = first_free_code;
    stream->prev_length = 0;
    stream->prev_code = 0;
    stream->pending_code = 0;
    stream->finished = false;
}

LzwStreamStatus lzw_stream_decode(LzwStream* stream, const uint8_t* input, uint64_t input_offset,
                                  uint32_t input_available)
{
    // Every code is read from the three bytes at its start, so a code that
    // starts in the last two bytes of the stream is never read, and one that
    // starts in the last two bytes given waits for more input.
    uint64_t stop_byte = stream->input_length >= 3 ? stream->input_length - 2 : 0;
    uint64_t given_end = input_offset + input_available;
    uint64_t readable_byte = given_end >= 2 ? given_end - 2 : 0;
    bool limit_is_stream_end = stop_byte <= readable_byte;
    uint64_t limit_byte = std::min(stop_byte, readable_byte);

    while (!stream->finished) {
        if (stream->write_index > slide_index(stream)) {
            if (stream->taken_index < stream->write_index)
                return LzwStreamStatus::output_ready;
            slide_window(stream);
        }
        if (stream->bit / 8 < input_offset)
            return LzwStreamStatus::need_input;
        uint64_t bit = stream->bit - input_offset * 8;
        uint64_t limit = limit_byte > input_offset ? limit_byte - input_offset : 0;
        LoopEnd end = decode_codes(stream, input, &bit, limit, limit_is_stream_end);
        stream->bit = bit + input_offset * 8;
        if (end == LoopEnd::stream_end)
            stream->finished = true;
        else if (end == LoopEnd::input_end)
            return LzwStreamStatus::need_input;
    }
    return LzwStreamStatus::finished;
}

uint64_t lzw_stream_input_position(const LzwStream* stream)
{
    return stream->bit / 8;
}

uint32_t lzw_stream_take_output(LzwStream* stream, const uint8_t** data)
{
    *data = stream->window + stream->taken_index;
    uint32_t length = stream->write_index - stream->taken_index;
    stream->taken_index = stream->write_index;
    return length;
}

uint32_t lzw_stream_produced(const LzwStream* stream)
{
    return stream->window_start + stream->write_index;
}
