// The decoding loops over packed data in pieces (see piece_driver.h).
#include "codec/piece_driver.h"

#include <algorithm>
#include <cstring>

#include "codec/parallel_inflate.h"
#include "codec/strict_inflate_pieces.h"

// The loops here alternate between reading a piece into pieces.input and running a decoder over
// it, and pass the output to pieces.take in stream order. LZW has one path; inflate has up to
// three, tried in turn: several threads, the strict decoder, then zlib. zlib starts again at byte
// 0, so it is told how many bytes were already handed on and drops that many first. A -1 can come
// after output has been taken, so taken bytes alone do not mean success.
int64_t lzw_stream_decode_pieces(LzwStream* stream, uint32_t capacity,
                                 const PackedPieces& pieces)
{
    lzw_stream_begin(stream, capacity, pieces.packed_length);
    uint8_t* input = pieces.input;
    uint64_t input_offset = 0; // position within the packed data of input[0]
    uint32_t buffered = 0;
    for (;;) {
        LzwStreamStatus status = lzw_stream_decode(stream, input, input_offset, buffered);
        const uint8_t* output = nullptr;
        uint32_t output_length = lzw_stream_take_output(stream, &output);
        // Handed on before the status is looked at, so that what the finishing call produced is
        // not lost.
        pieces.take(pieces.context, output, output_length);
        if (status == LzwStreamStatus::finished)
            break;
        if (status != LzwStreamStatus::need_input)
            continue;
        // The bytes from where the next code starts are still needed: move
        // them to the front and read the next piece behind them.
        uint64_t needed_from = lzw_stream_input_position(stream);
        // With input_offset 0, buffered 1000 and needed_from 998, kept is 2: those two bytes move
        // to the front, input_offset becomes 998 and the next read starts at byte 1000.
        uint32_t kept = static_cast<uint32_t>(input_offset + buffered - needed_from);
        memmove(input, input + (needed_from - input_offset), kept);
        input_offset = needed_from;
        buffered = kept;
        uint64_t data_left = pieces.packed_length - (input_offset + buffered);
        uint32_t piece = static_cast<uint32_t>(
            std::min<uint64_t>(pieces.piece_size - buffered, data_left));
        // The decoder asks for more only while the data goes on.
        if (piece == 0)
            break;
        if (!pieces.read(pieces.context, input_offset + buffered, input + buffered, piece))
            return -1;
        buffered += piece;
    }
    return lzw_stream_produced(stream);
}

int64_t inflate_stream_decode_pieces(InflateStream* inflater, uint32_t capacity,
                                     const PackedPieces& pieces)
{
    if (!inflate_stream_begin(inflater, capacity))
        return -1;
    uint64_t taken = 0;
    if (pieces.peek != nullptr && pieces.helpers != nullptr) {
        uint32_t chunk_bytes = parallel_chunk_bytes(capacity, pieces.packed_length);
        int64_t produced = -1;
        // False means that nothing was handed on, so the decoders below can start from the first
        // byte. Once bytes are out, the call finishes through zlib itself and its answer is final,
        // -1 included.
        if (chunk_bytes != 0 && inflate_stream_parallel_pieces(inflater, capacity, pieces,
                                                               chunk_bytes, *pieces.helpers,
                                                               &produced))
            return produced;
    }
    if (inflater->strict != nullptr && pieces.piece_size >= strict_pieces_least_output) {
        StrictPiecesOutcome outcome =
            strict_inflate_pieces(inflater->strict, inflater->window_bits > 0, capacity, pieces,
                                  pieces.piece_size);
        if (!outcome.refused)
            return outcome.produced;
        // Bytes already with the receiver, which zlib must not hand on again.
        taken = outcome.handed_on;
    }
    return inflate_stream_zlib_pieces(inflater, capacity, pieces, taken);
}

bool inflate_stream_parallel_pieces(InflateStream* inflater, uint32_t capacity,
                                    const PackedPieces& pieces, uint32_t chunk_bytes,
                                    InflateHelpers& helpers, int64_t* produced)
{
    ParallelOutcome outcome = parallel_inflate_pieces(inflater->window_bits > 0, capacity, pieces,
                                                      chunk_bytes, helpers);
    if (outcome.decided) {
        *produced = outcome.produced;
        return true;
    }
    if (outcome.handed_on == 0)
        return false;
    *produced = inflate_stream_zlib_pieces(inflater, capacity, pieces, outcome.handed_on);
    return true;
}

int64_t inflate_stream_zlib_pieces(InflateStream* inflater, uint32_t capacity,
                                   const PackedPieces& pieces, uint64_t already_taken)
{
    // Begun anew, since the decoding below runs from the first packed byte whatever was handed on
    // before.
    if (!inflate_stream_begin(inflater, capacity))
        return -1;
    uint8_t* input = pieces.input;
    uint64_t data_read = 0;
    uint32_t input_used = 0;
    uint32_t buffered = 0;
    uint64_t skip = already_taken;
    // Makes the first pass read a piece; with no packed data it returns -1 at once.
    InflateStatus status = InflateStatus::need_input;
    for (;;) {
        if (status == InflateStatus::need_input) {
            // All of the data given and no end of stream: the single call
            // over the whole data fails the same way.
            if (data_read == pieces.packed_length)
                return -1;
            uint32_t piece = static_cast<uint32_t>(
                std::min<uint64_t>(pieces.piece_size, pieces.packed_length - data_read));
            // Overwrites the buffer from its start, so need_input must mean that the previous
            // piece is used up.
            if (!pieces.read(pieces.context, data_read, input, piece))
                return -1;
            data_read += piece;
            input_used = 0;
            buffered = piece;
        }
        uint32_t consumed = 0;
        uint32_t written = 0;
        status = inflate_stream_run(inflater, input + input_used, buffered - input_used,
                                    &consumed, pieces.output, pieces.piece_size, &written);
        input_used += consumed;
        // With skip 100000 and two runs of 65536 bytes, the first is dropped whole; the second
        // drops 34464 and hands on 31072.
        uint32_t skipped = static_cast<uint32_t>(std::min<uint64_t>(skip, written));
        skip -= skipped;
        pieces.take(pieces.context, pieces.output + skipped, written - skipped);
        if (status == InflateStatus::ended)
            return static_cast<int64_t>(inflater->produced);
        if (status == InflateStatus::failed)
            return -1;
    }
}
