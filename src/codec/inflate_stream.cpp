// Deflate decoding on an owned zlib stream (see inflate_stream.h).
//
// Decoding in pieces must accept and reject exactly the streams that one
// inflate call with Z_FINISH over the whole input accepts and rejects. zlib
// makes that so: it keeps a 32 KiB window of earlier output between calls,
// as far back as a deflate distance reaches, so "distance too far back" is
// judged against all output so far in both cases; it decodes an end of
// block, a block header and the Adler-32 trailer without any output room;
// and it stops with input left over only when it has a byte to write and no
// room for it. So with the output limited to the capacity, a stream that
// needs more than the capacity stops with input left and the output full,
// which the single call reports as Z_BUF_ERROR; a stream cut short uses up
// all its input without ending, which the single call reports the same way.
#include "codec/inflate_stream.h"

#include <algorithm>
#include <cstdlib>

#include <zlib.h>

#include "codec/strict_inflate.h"

namespace {

// zlib refuses a null output even with no room in it, and an entry of size
// 0 may come with no buffer; an empty deflate stream must still decode.
uint8_t no_output;

} // namespace

size_t inflate_stream_most_bytes()
{
    return (size_t{40} << 10) + strict_inflate_tables_bytes();
}

InflateReady inflate_stream_ready(InflateStream* inflater)
{
    if (inflater->unusable)
        return InflateReady::unavailable;
    if (inflater->stream != nullptr)
        return InflateReady::ready;
    // calloc leaves zalloc, zfree and opaque zero: zlib's own allocator.
    z_stream* stream = static_cast<z_stream*>(calloc(1, sizeof(z_stream)));
    if (stream == nullptr)
        return InflateReady::unavailable;
    if (inflateInit2(stream, inflater->window_bits) != Z_OK) {
        free(stream);
        inflater->unusable = true;
        return InflateReady::refused_now;
    }
    inflater->stream = stream;
    inflater->strict = strict_inflate_tables_make();
    return InflateReady::ready;
}

void inflate_stream_release(InflateStream* inflater)
{
    if (inflater->stream != nullptr) {
        inflateEnd(inflater->stream);
        free(inflater->stream);
        inflater->stream = nullptr;
    }
    strict_inflate_tables_free(inflater->strict);
    inflater->strict = nullptr;
}

int64_t inflate_stream_whole(InflateStream* inflater, const uint8_t* input, uint32_t input_length,
                             uint8_t* output, uint32_t capacity)
{
    z_stream* stream = inflater->stream;
    if (stream == nullptr)
        return -1;
    bool zlib_wrapped = inflater->window_bits > 0;
    if (strict_inflate(inflater->strict, zlib_wrapped, input, input_length, output, capacity) ==
        capacity)
        return capacity;
    if (inflateReset(stream) != Z_OK)
        return -1;
    // zlib's next_in is not const in every build configuration.
    stream->next_in = const_cast<Bytef*>(input);
    stream->avail_in = input_length;
    stream->next_out = output != nullptr ? output : &no_output;
    stream->avail_out = output != nullptr ? capacity : 0;
    if (inflate(stream, Z_FINISH) != Z_STREAM_END)
        return -1;
    // At most the capacity, so it fits total_out even where that is 32 bits.
    return static_cast<int64_t>(stream->total_out);
}

bool inflate_stream_begin(InflateStream* inflater, uint32_t capacity)
{
    z_stream* stream = inflater->stream;
    if (stream == nullptr || inflateReset(stream) != Z_OK)
        return false;
    inflater->capacity = capacity;
    inflater->produced = 0;
    return true;
}

InflateStatus inflate_stream_run(InflateStream* inflater, const uint8_t* input,
                                 uint32_t input_length, uint32_t* consumed, uint8_t* output,
                                 uint32_t output_room, uint32_t* written)
{
    z_stream* stream = inflater->stream;
    uint64_t capacity_left = inflater->capacity - inflater->produced;
    uint32_t room = output != nullptr
                        ? static_cast<uint32_t>(std::min<uint64_t>(output_room, capacity_left))
                        : 0;
    stream->next_in = const_cast<Bytef*>(input);
    stream->avail_in = input_length;
    stream->next_out = output != nullptr ? output : &no_output;
    stream->avail_out = room;

    InflateStatus status;
    for (;;) {
        uInt input_before = stream->avail_in;
        uInt room_before = stream->avail_out;
        int result = inflate(stream, Z_NO_FLUSH);
        inflater->produced += room_before - stream->avail_out;
        bool progress = input_before != stream->avail_in || room_before != stream->avail_out;
        if (result == Z_STREAM_END) {
            status = InflateStatus::ended;
            break;
        }
        if (result != Z_OK && result != Z_BUF_ERROR) {
            status = InflateStatus::failed;
            break;
        }
        // Output room first: with all input used up, bits zlib holds may
        // still decode to more bytes once it has room.
        if (stream->avail_out == 0 && inflater->produced < inflater->capacity) {
            status = InflateStatus::output_full;
            break;
        }
        if (stream->avail_in == 0) {
            status = InflateStatus::need_input;
            break;
        }
        // Input left and the capacity reached: zlib has a byte to write.
        if (stream->avail_out == 0 || !progress) {
            status = InflateStatus::failed;
            break;
        }
    }
    *consumed = input_length - stream->avail_in;
    *written = room - stream->avail_out;
    return status;
}
