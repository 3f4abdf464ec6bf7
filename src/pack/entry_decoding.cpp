// The reader's decoders over an entry in pieces (see entry_decoding.h).
#include "pack/entry_decoding.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

constexpr uint32_t piece_size = 1u << 20;

bool make_buffers(PieceDecoder* decoder)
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

// Compares output with the expected bytes from where the last piece ended.
struct Comparison {
    PieceDecoder* decoder;
    const ByteSource* expected;
    uint64_t compared = 0;
    DecodeResult* result;

    void take(const uint8_t* data, uint32_t length)
    {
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

int64_t run_lzw(PieceDecoder* decoder, const ByteSource& packed, uint32_t size,
                Comparison* comparison)
{
    LzwStream* stream = &decoder->lzw;
    lzw_stream_begin(stream, size, packed.length);
    uint8_t* input = decoder->input;
    uint64_t input_offset = 0;
    uint32_t buffered = 0;
    for (;;) {
        LzwStreamStatus status = lzw_stream_decode(stream, input, input_offset, buffered);
        const uint8_t* output = nullptr;
        uint32_t output_length = lzw_stream_take_output(stream, &output);
        comparison->take(output, output_length);
        if (status == LzwStreamStatus::finished)
            break;
        if (status != LzwStreamStatus::need_input)
            continue;
        uint64_t needed_from = lzw_stream_input_position(stream);
        uint32_t kept = static_cast<uint32_t>(input_offset + buffered - needed_from);
        memmove(input, input + (needed_from - input_offset), kept);
        input_offset = needed_from;
        buffered = kept;
        uint64_t left = packed.length - (input_offset + buffered);
        uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(piece_size - buffered, left));
        if (piece == 0)
            break;
        if (read_source(packed, input_offset + buffered, input + buffered, piece) != piece) {
            comparison->result->read_failed = true;
            return -1;
        }
        buffered += piece;
    }
    return lzw_stream_produced(stream);
}

int64_t run_inflate(PieceDecoder* decoder, InflateStream* inflater, const ByteSource& packed,
                    uint32_t size, Comparison* comparison)
{
    if (!inflate_stream_begin(inflater, size))
        return -1;
    uint64_t data_read = 0;
    uint32_t input_used = 0;
    uint32_t buffered = 0;
    InflateStatus status = InflateStatus::need_input;
    for (;;) {
        if (status == InflateStatus::need_input) {
            if (data_read == packed.length)
                return -1;
            uint32_t piece =
                static_cast<uint32_t>(std::min<uint64_t>(piece_size, packed.length - data_read));
            if (read_source(packed, data_read, decoder->input, piece) != piece) {
                comparison->result->read_failed = true;
                return -1;
            }
            data_read += piece;
            input_used = 0;
            buffered = piece;
        }
        uint32_t consumed = 0;
        uint32_t written = 0;
        status = inflate_stream_run(inflater, decoder->input + input_used, buffered - input_used,
                                    &consumed, decoder->output, piece_size, &written);
        input_used += consumed;
        comparison->take(decoder->output, written);
        if (status == InflateStatus::ended)
            return static_cast<int64_t>(inflater->produced);
        if (status == InflateStatus::failed)
            return -1;
    }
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
                  const ByteSource* expected, DecodeResult* result)
{
    *result = DecodeResult();
    if (!make_buffers(decoder))
        return false;
    Comparison comparison{decoder, expected, 0, result};
    if (decoder_index == lzw_decoder) {
        result->produced = run_lzw(decoder, packed, size, &comparison);
    } else {
        InflateStream* inflater = decoder_index == raw_decoder ? &decoder->raw : &decoder->zlib;
        if (inflate_stream_ready(inflater) != InflateReady::ready)
            return false;
        result->produced = run_inflate(decoder, inflater, packed, size, &comparison);
    }
    if (expected != nullptr && result->produced != static_cast<int64_t>(expected->length))
        result->same_bytes = false;
    return true;
}
