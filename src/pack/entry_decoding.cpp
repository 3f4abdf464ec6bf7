// The reader's decoders over an entry in pieces (see entry_decoding.h).
#include "pack/entry_decoding.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codec/inflate_adapters.h"
#include "codec/piece_driver.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t piece_size = piece_decoder_buffer_size;

} // namespace

bool piece_decoder_ready(PieceDecoder* decoder)
{
    for (uint8_t** buffer : {&decoder->input, &decoder->output, &decoder->expected}) {
        if (*buffer == nullptr)
            *buffer = static_cast<uint8_t*>(malloc(piece_size));
        if (*buffer == nullptr)
            return false;
    }
    if (!decoder->lzw_ready)
        decoder->lzw_ready = lzw_stream_init(&decoder->lzw);
    return decoder->lzw_ready;
}

bool same_source_bytes(PieceDecoder* decoder, const ByteSource& left, const ByteSource& right)
{
    if (left.length != right.length)
        return false;
    for (uint64_t at = 0; at < left.length; at += piece_size) {
        uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(piece_size, left.length - at));
        if (read_source(left, at, decoder->input, piece) != piece ||
            read_source(right, at, decoder->output, piece) != piece ||
            memcmp(decoder->input, decoder->output, piece) != 0)
            return false;
    }
    return true;
}

namespace {

// Compares output with the expected bytes from where the last piece ended.
struct Comparison {
    PieceDecoder* decoder;
    const ByteSource* expected;
    uint64_t compared = 0;
    DecodeResult* result;
    const OutputSink* sink;

    void take(const uint8_t* data, uint32_t length)
    {
        if (sink != nullptr)
            sink->take(sink->context, data, length);
        if (expected == nullptr || !result->same_bytes)
            return;
        while (length > 0) {
            uint32_t piece = std::min(length, piece_size);
            if (compared + piece > expected->length ||
                read_source(*expected, compared, decoder->expected, piece) != piece ||
                memcmp(decoder->expected, data, piece) != 0) {
                result->same_bytes = false;
                return;
            }
            compared += piece;
            data += piece;
            length -= piece;
        }
    }
};

// The packed bytes read from their source, the output compared.
struct ComparedEntry {
    const ByteSource* packed;
    Comparison* comparison;
};

PackedPieces compared_pieces(PieceDecoder* decoder, ComparedEntry* entry)
{
    auto read = [](void* data, uint64_t position, uint8_t* buffer, uint32_t length) {
        auto* e = static_cast<ComparedEntry*>(data);
        if (read_source(*e->packed, position, buffer, length) == length)
            return true;
        e->comparison->result->read_failed = true;
        return false;
    };
    auto take = [](void* data, const uint8_t* output, uint32_t length) {
        static_cast<ComparedEntry*>(data)->comparison->take(output, length);
    };
    return PackedPieces{read,           take,            entry, entry->packed->length,
                        decoder->input, decoder->output, piece_size};
}

} // namespace

uint32_t read_source(const ByteSource& source, uint64_t at, uint8_t* buffer, uint32_t length)
{
    if (at >= source.length)
        return 0;
    length = static_cast<uint32_t>(std::min<uint64_t>(length, source.length - at));
    if (source.data != nullptr) {
        memcpy(buffer, source.data + at, length);
        return length;
    }
    if (source.stream != nullptr)
        return platform_read_at(source.stream, source.offset + at, buffer, length);
    return platform_read_descriptor_at(source.fd, source.offset + at, buffer, length);
}

void piece_decoder_release(PieceDecoder* decoder)
{
    free(decoder->input);
    free(decoder->output);
    free(decoder->expected);
    decoder->input = decoder->output = decoder->expected = nullptr;
    if (decoder->lzw_ready)
        lzw_stream_release(&decoder->lzw);
    decoder->lzw_ready = false;
    inflate_stream_release(&decoder->raw);
    inflate_stream_release(&decoder->zlib);
}

bool decode_entry(PieceDecoder* decoder, int decoder_index, const ByteSource& packed, uint32_t size,
                  const ByteSource* expected, DecodeResult* result, const OutputSink* sink)
{
    *result = DecodeResult();
    if (!piece_decoder_ready(decoder))
        return false;
    Comparison comparison{decoder, expected, 0, result, sink};
    ComparedEntry entry{&packed, &comparison};
    PackedPieces pieces = compared_pieces(decoder, &entry);
    if (decoder_index == lzw_decoder) {
        result->produced = lzw_stream_decode_pieces(&decoder->lzw, size, pieces);
    } else {
        InflateStream* inflater = decoder_index == raw_decoder ? &decoder->raw : &decoder->zlib;
        if (inflate_stream_ready(inflater) != InflateReady::ready)
            return false;
        // An entry whose packed and unpacked bytes each fit one piece goes
        // through the whole-buffer inflate, the faster one, which gives the
        // same count as the pieces would.
        if (packed.length <= piece_size && size <= piece_size) {
            uint32_t length = static_cast<uint32_t>(packed.length);
            if (read_source(packed, 0, decoder->input, length) != length) {
                result->read_failed = true;
                result->produced = -1;
                return true;
            }
            result->produced =
                inflate_stream_whole(inflater, decoder->input, length, decoder->output, size);
            if (result->produced > 0)
                comparison.take(decoder->output, static_cast<uint32_t>(result->produced));
        } else {
            result->produced = inflate_stream_decode_pieces(inflater, size, pieces);
        }
    }
    if (expected != nullptr && result->produced != static_cast<int64_t>(expected->length))
        result->same_bytes = false;
    return true;
}

TieAttempt attempt_zlib_tie(PieceDecoder* decoder, const ByteSource& packed, uint32_t size,
                            const ByteSource* expected, DecodeResult* result)
{
    *result = DecodeResult();
    uint8_t header[2];
    if (!has_zlib_header(header, read_source(packed, 0, header, sizeof header)))
        return TieAttempt::not_taken;
    if (!decode_entry(decoder, zlib_decoder, packed, size, expected, result))
        return TieAttempt::out_of_memory;
    if (result->read_failed)
        return TieAttempt::read_failed;
    return result->produced == static_cast<int64_t>(size) ? TieAttempt::taken
                                                           : TieAttempt::not_taken;
}

bool trial_entry(PieceDecoder* decoder, int start_index, const ByteSource& packed, uint32_t size,
                 const ByteSource* expected, PackTrial* trial)
{
    bool out_of_memory = false;
    DecodeResult last;
    auto attempt = [&](int index, int64_t* produced) {
        if (!decode_entry(decoder, index, packed, size, expected, &last)) {
            out_of_memory = true;
            return false;
        }
        *produced = last.produced;
        return !last.read_failed;
    };
    auto zlib_tie = [&](bool* took) {
        DecodeResult tie;
        TieAttempt answer = attempt_zlib_tie(decoder, packed, size, expected, &tie);
        out_of_memory = answer == TieAttempt::out_of_memory;
        *took = answer == TieAttempt::taken;
        if (*took)
            last = tie;
        return answer == TieAttempt::taken || answer == TieAttempt::not_taken;
    };
    trial->outcome = run_decoder_trial(start_index, size, attempt, zlib_tie);
    trial->same_bytes = trial->outcome.decoded && last.same_bytes;
    return !out_of_memory;
}
