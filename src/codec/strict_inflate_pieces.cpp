// The strict decoder over data in pieces (see strict_inflate_pieces.h).
//
// The decoding goes in steps: a block header, a run of symbols, a part of a
// stored block, the zlib trailer. Each step starts from a saved position
// (the bit reader, the output, where in the stream it is), and one that
// used bits past the bytes at hand goes back there, reads on and runs again:
// a step that used them is one zlib cannot finish without them either. A
// step that refuses on bits it really has is a real doubt, and zlib decides.
//
// Runs of symbols go at full speed while the bytes at hand hold more than a
// round needs; in the last few bytes of a piece, symbols go one round per
// step. A header needs more bytes than a round, so one starts a step of its
// own when fewer than a header's worth are left.
//
// Where a piece ends, the bytes not yet used go to the front of a small
// carry buffer, followed by the start of the next piece, read in full into
// the input buffer as zlib reads it; once the reader has passed the carried
// bytes, it moves over into the piece itself.
//
// The output buffer keeps the last 32 KiB, as far back as a match reaches,
// at its front, and hands on the rest whenever it fills up.
#include "codec/strict_inflate_pieces.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include <zlib.h>

#include "codec/inflate_adapters.h"
#include "codec/strict_inflate_parts.h"

using namespace strict_inflate_parts;

namespace {

constexpr uint32_t window_size = 32768;
// The most input a block header takes: 3 bits, 14 of counts, 19 precode
// lengths of 3 bits and 316 code lengths of at most 7 + 7 bits, 563 bytes,
// and the 8 that the bit buffer reads ahead; rounded up.
constexpr ptrdiff_t header_margin = 1024;
// A round of symbols takes at most 16 bytes (strict_inflate_parts.h).
constexpr ptrdiff_t symbol_margin = 32;
// ... and writes at most 322 bytes.
constexpr ptrdiff_t output_margin = 512;
// Unused bytes carried over (fewer than a header's margin) and the first
// bytes of the next piece behind them: enough for the reader to pass the
// carried bytes before it pauses.
constexpr uint32_t carry_size = 8192;

struct Source {
    const PackedPieces* pieces;
    uint32_t read_size;
    uint64_t read_end = 0;     // bytes of the data read so far
    uint32_t piece_length = 0; // bytes of the newest piece, in pieces->input
    bool in_carry = false;     // the reader is in `carry`, not in the piece
    uint32_t carry_tail = 0;   // bytes at the carry's front from before the newest piece
    uint32_t carry_length = 0;
    uint8_t carry[carry_size];
};

enum class Phase { block_header, symbols, stored, trailer, finished };

// Everything a step changes, so that it can be taken back.
struct Position {
    BitReader reader;
    Output output;
    Phase phase = Phase::block_header;
    bool last_block = false;
    BlockCode code{};
    uint32_t stored_left = 0;
};

struct Decoder {
    StrictInflateTables* tables;
    bool zlib_wrapped;
    uint32_t capacity;
    Source source;
    Position at;
    uint8_t* buffer;         // pieces->output
    uint32_t buffer_size;
    uint64_t base = 0;       // output bytes before buffer[0]
    uint8_t* handed;         // the first byte in the buffer not yet handed on
    uint64_t handed_on = 0;
    uint32_t adler = 1;      // of the bytes handed on
    uint32_t stored_adler = 0;
};

enum class StepEnd { advanced, refused, needs_input, finished };

// --- where the bytes come from ---------------------------------------------------

// Whether the piece goes on past what the carry holds of it.
bool continues_in_piece(const Source& source)
{
    return source.in_carry && source.carry_length - source.carry_tail < source.piece_length;
}

// Whether nothing follows the bytes the reader is in.
bool at_last_bytes(const Source& source)
{
    return source.read_end == source.pieces->packed_length && !continues_in_piece(source);
}

// Points the reader at `byte` (and `bit` bits into it) of `length` bytes.
void reposition(BitReader& reader, const uint8_t* start, uint32_t length, uint64_t byte,
                unsigned bit)
{
    reader.start = start;
    reader.next = start + byte;
    reader.end = start + length;
    reader.bits = 0;
    reader.count = 0;
    reader.padding = 0;
    if (bit != 0) {
        refill(reader);
        take_bits(reader, bit);
    }
}

// From the carry into the piece it holds the start of.
bool move_into_piece(Decoder& d)
{
    Source& source = d.source;
    uint64_t used = bits_used(d.at.reader);
    if (used / 8 < source.carry_tail)
        return false;
    reposition(d.at.reader, source.pieces->input, source.piece_length,
               used / 8 - source.carry_tail, static_cast<unsigned>(used % 8));
    source.in_carry = false;
    return true;
}

// Reads the next piece and puts the reader at the front of the carry, which
// holds the bytes not yet used and the piece's first bytes. False when the
// read fails (or the bytes not yet used would not fit, which a stream
// cannot make happen).
bool fetch_piece(Decoder& d)
{
    Source& source = d.source;
    const PackedPieces& pieces = *source.pieces;
    BitReader& reader = d.at.reader;
    uint64_t used = bits_used(reader);
    uint64_t byte = used / 8;
    size_t tail = static_cast<size_t>(reader.end - reader.start) - byte;
    if (tail >= carry_size)
        return false;
    memmove(source.carry, reader.start + byte, tail);
    uint32_t piece = static_cast<uint32_t>(
        std::min<uint64_t>(source.read_size, pieces.packed_length - source.read_end));
    if (!pieces.read(pieces.context, source.read_end, pieces.input, piece))
        return false;
    source.read_end += piece;
    source.piece_length = piece;
    uint32_t copied = std::min<uint32_t>(piece, carry_size - static_cast<uint32_t>(tail));
    memcpy(source.carry + tail, pieces.input, copied);
    source.in_carry = true;
    source.carry_tail = static_cast<uint32_t>(tail);
    source.carry_length = source.carry_tail + copied;
    reposition(reader, source.carry, source.carry_length, 0, static_cast<unsigned>(used % 8));
    return true;
}

// --- where the output goes ---------------------------------------------------------

bool capacity_in_buffer(const Decoder& d)
{
    return d.capacity - d.base <= d.buffer_size;
}

void set_output_end(Decoder& d)
{
    d.at.output.end = d.buffer + std::min<uint64_t>(d.buffer_size, d.capacity - d.base);
}

void hand_on(Decoder& d, const uint8_t* data, size_t length)
{
    if (length == 0)
        return;
    if (d.zlib_wrapped)
        d.adler = static_cast<uint32_t>(adler32(d.adler, data, static_cast<uInt>(length)));
    const PackedPieces& pieces = *d.source.pieces;
    pieces.take(pieces.context, data, static_cast<uint32_t>(length));
    d.handed_on += length;
}

// Hands on what is new and keeps the window at the buffer's front.
void flush_output(Decoder& d)
{
    Output& output = d.at.output;
    hand_on(d, d.handed, static_cast<size_t>(output.next - d.handed));
    size_t filled = static_cast<size_t>(output.next - d.buffer);
    size_t kept = std::min<size_t>(window_size, filled);
    memmove(d.buffer, output.next - kept, kept);
    d.base += filled - kept;
    output.next = d.buffer + kept;
    d.handed = output.next;
    set_output_end(d);
}

// --- the steps -----------------------------------------------------------------------

Phase after_block(const Decoder& d)
{
    if (!d.at.last_block)
        return Phase::block_header;
    return d.zlib_wrapped ? Phase::trailer : Phase::finished;
}

// Finds the four bytes at the next byte boundary (a stored block's header,
// the zlib trailer): advanced, with *position at them, once all four are in
// the input.
StepEnd four_aligned_bytes(BitReader& reader, const uint8_t** position)
{
    *position = to_byte_boundary(reader);
    if (*position == nullptr)
        return StepEnd::refused; // past the input: the caller reads on
    if (reader.end - *position < 4)
        return StepEnd::needs_input;
    return StepEnd::advanced;
}

StepEnd block_header_step(Decoder& d)
{
    BitReader& reader = d.at.reader;
    refill(reader);
    d.at.last_block = take_bits(reader, 1) != 0;
    uint32_t type = take_bits(reader, 2);
    if (type == 0) {
        const uint8_t* position;
        StepEnd found = four_aligned_bytes(reader, &position);
        if (found != StepEnd::advanced)
            return found;
        int32_t length = stored_block_length(position);
        if (length < 0)
            return StepEnd::refused;
        reader.next = position + 4;
        d.at.stored_left = static_cast<uint32_t>(length);
        d.at.phase = Phase::stored;
        return StepEnd::advanced;
    }
    if (type == 1) {
        d.at.code = fixed_code();
    } else if (type == 2) {
        if (!read_dynamic_header(reader, d.tables))
            return StepEnd::refused;
        d.at.code = dynamic_code(d.tables);
    } else {
        return StepEnd::refused;
    }
    d.at.phase = Phase::symbols;
    return StepEnd::advanced;
}

StepEnd symbols_step(Decoder& d, bool one_round)
{
    ptrdiff_t input_stop = one_round                      ? PTRDIFF_MAX
                           : at_last_bytes(d.source) ? 0
                                                          : symbol_margin;
    ptrdiff_t output_stop = capacity_in_buffer(d) ? 0 : output_margin;
    SymbolsEnd ended = decode_symbols(d.at.reader, d.at.code, d.at.output, input_stop, output_stop);
    if (ended == SymbolsEnd::refused)
        return StepEnd::refused;
    if (ended == SymbolsEnd::end_of_block)
        d.at.phase = after_block(d);
    return StepEnd::advanced;
}

// The reader stands at a byte boundary with nothing in its bit buffer.
StepEnd stored_step(Decoder& d)
{
    BitReader& reader = d.at.reader;
    Output& output = d.at.output;
    if (d.at.stored_left == 0) {
        d.at.phase = after_block(d);
        return StepEnd::advanced;
    }
    size_t room = static_cast<size_t>(output.end - output.next);
    if (room == 0)
        return StepEnd::refused; // at the capacity
    size_t available = static_cast<size_t>(reader.end - reader.next);
    if (available == 0)
        return StepEnd::needs_input;
    size_t length = std::min<size_t>({d.at.stored_left, available, room});
    memcpy(output.next, reader.next, length);
    output.next += length;
    reader.next += length;
    d.at.stored_left -= static_cast<uint32_t>(length);
    return StepEnd::advanced;
}

StepEnd trailer_step(Decoder& d)
{
    BitReader& reader = d.at.reader;
    const uint8_t* position;
    StepEnd found = four_aligned_bytes(reader, &position);
    if (found != StepEnd::advanced)
        return found;
    d.stored_adler = load_big_endian_32(position);
    reader.next = position + 4;
    d.at.phase = Phase::finished;
    return StepEnd::advanced;
}

StepEnd run_step(Decoder& d, bool one_round)
{
    switch (d.at.phase) {
    case Phase::block_header:
        return block_header_step(d);
    case Phase::symbols:
        return symbols_step(d, one_round);
    case Phase::stored:
        return stored_step(d);
    case Phase::trailer:
        return trailer_step(d);
    case Phase::finished:
        break;
    }
    return StepEnd::finished;
}

// --- the loop ------------------------------------------------------------------------

StrictPiecesOutcome refused(const Decoder& d)
{
    StrictPiecesOutcome outcome;
    outcome.refused = true;
    outcome.handed_on = d.handed_on;
    return outcome;
}

StrictPiecesOutcome finish(Decoder& d)
{
    hand_on(d, d.handed, static_cast<size_t>(d.at.output.next - d.handed));
    d.handed = d.at.output.next;
    if (d.handed_on != d.capacity || (d.zlib_wrapped && d.adler != d.stored_adler))
        return refused(d);
    StrictPiecesOutcome outcome;
    outcome.produced = d.capacity;
    return outcome;
}

StrictPiecesOutcome decode(Decoder& d)
{
    for (;;) {
        Position& at = d.at;
        if (at.phase == Phase::finished)
            return finish(d);
        if (!capacity_in_buffer(d) && at.output.end - at.output.next < output_margin) {
            if (!within_input(at.reader))
                return refused(d);
            flush_output(d);
        }
        // Near the end of the bytes at hand, one step at a time.
        bool careful = false;
        ptrdiff_t margin = at.phase == Phase::symbols ? symbol_margin : header_margin;
        if (at.phase != Phase::stored && at.reader.end - at.reader.next < margin &&
            !at_last_bytes(d.source)) {
            if (continues_in_piece(d.source)) {
                if (!move_into_piece(d))
                    return refused(d);
                continue;
            }
            careful = true;
        }
        Position saved = at;
        StepEnd ended = run_step(d, careful);
        if (ended == StepEnd::needs_input || !within_input(at.reader)) {
            if (at_last_bytes(d.source))
                return refused(d); // the stream runs past the data
            at = saved;
            if (continues_in_piece(d.source)) {
                if (!move_into_piece(d))
                    return refused(d);
                continue;
            }
            // After a short read, zlib reads again up to the same piece and
            // hands on what it decoded before it, as it would alone.
            if (!fetch_piece(d))
                return refused(d);
            continue;
        }
        if (ended == StepEnd::refused)
            return refused(d);
    }
}

} // namespace

StrictPiecesOutcome strict_inflate_pieces(StrictInflateTables* tables, bool zlib_wrapped,
                                          uint32_t capacity, const PackedPieces& pieces,
                                          uint32_t read_size)
{
    StrictPiecesOutcome refused_at_once;
    refused_at_once.refused = true;
    if (tables == nullptr || capacity == 0 || pieces.packed_length == 0 || read_size == 0 ||
        read_size > pieces.piece_size || pieces.piece_size < strict_pieces_least_output)
        return refused_at_once;

    // The decoder's state is some 8 KiB: on the heap, as threads' stacks
    // may be small.
    std::unique_ptr<Decoder> owned(new (std::nothrow) Decoder);
    if (owned == nullptr)
        return refused_at_once;
    Decoder& d = *owned;
    d.tables = tables;
    d.zlib_wrapped = zlib_wrapped;
    d.capacity = capacity;
    d.source.pieces = &pieces;
    d.source.read_size = read_size;
    d.buffer = pieces.output;
    d.buffer_size = pieces.piece_size;
    d.handed = d.buffer;
    d.at.output = Output{d.buffer, d.buffer, d.buffer};
    set_output_end(d);

    uint32_t first = static_cast<uint32_t>(std::min<uint64_t>(read_size, pieces.packed_length));
    if (!pieces.read(pieces.context, 0, pieces.input, first))
        return refused_at_once;
    d.source.read_end = first;
    d.source.piece_length = first;
    uint32_t header_length = zlib_wrapped ? 2 : 0;
    if (zlib_wrapped && !has_zlib_header(pieces.input, first))
        return refused_at_once;
    reposition(d.at.reader, pieces.input, first, header_length, 0);
    return decode(d);
}
