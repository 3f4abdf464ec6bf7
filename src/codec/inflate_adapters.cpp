// Raw and zlib-wrapped deflate decoding over zlib.
//
// The two adapters differ only in the window bits their stream is made with:
// -15 asks zlib for raw deflate (no header, no trailer), 15 for the zlib
// wrapper (two-byte header, Adler-32 trailer, which zlib checks). Each keeps
// one stream for the whole run: it is made on first use and reset before
// every call, so every call decodes independently of the ones before it and
// the stream is initialised at most once. The streams are never ended; they
// live until the process exits.
#include "codec/inflate_adapters.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include <zlib.h>

namespace {

// One adapter's stream. `stream` stays null until an allocation succeeds;
// `unusable` is set for good when zlib refuses to initialise it.
struct InflateStream {
    z_stream* stream;
    bool unusable;
    int window_bits;
};

InflateStream raw_stream = {nullptr, false, -15};
InflateStream zlib_stream = {nullptr, false, 15};

// Makes the stream on first use. False when it cannot be used: the
// allocation failed (the next call tries again) or zlib refused it (reported
// once; later calls fail silently).
bool ensure_stream(InflateStream* adapter)
{
    if (adapter->unusable)
        return false;
    if (adapter->stream != nullptr)
        return true;
    // calloc leaves zalloc, zfree and opaque zero: zlib's own allocator.
    z_stream* stream = static_cast<z_stream*>(calloc(1, sizeof(z_stream)));
    if (stream == nullptr)
        return false;
    if (inflateInit2(stream, adapter->window_bits) != Z_OK) {
        puts("\nError: zlib initialization error");
        free(stream);
        adapter->unusable = true;
        return false;
    }
    adapter->stream = stream;
    return true;
}

// Decodes the whole input in one inflate call. The count is returned only
// when the deflate stream ended within the input and the capacity.
int inflate_whole(InflateStream* adapter, const uint8_t* input, uint32_t input_length,
                  uint8_t* output, uint32_t capacity)
{
    if (!ensure_stream(adapter))
        return -1;
    z_stream* stream = adapter->stream;
    if (inflateReset(stream) != Z_OK)
        return -1;
    // zlib's next_in is not const in every build configuration.
    stream->next_in = const_cast<Bytef*>(input);
    stream->avail_in = input_length;
    // zlib refuses a null output even with no room in it, and an entry of
    // size 0 may come with no buffer yet; an empty deflate stream must still
    // decode to 0 bytes.
    static uint8_t no_output;
    stream->next_out = output != nullptr ? output : &no_output;
    stream->avail_out = output != nullptr ? capacity : 0;
    if (inflate(stream, Z_FINISH) != Z_STREAM_END)
        return -1;
    // The count is an int: a larger one cannot be told from a failure.
    if (stream->total_out > static_cast<uLong>(INT_MAX))
        return -1;
    return static_cast<int>(stream->total_out);
}

} // namespace

int inflate_raw(const uint8_t* input, uint32_t input_length, uint8_t* output,
                uint32_t capacity)
{
    return inflate_whole(&raw_stream, input, input_length, output, capacity);
}

int inflate_zlib(const uint8_t* input, uint32_t input_length, uint8_t* output,
                 uint32_t capacity)
{
    return inflate_whole(&zlib_stream, input, input_length, output, capacity);
}

bool has_zlib_header(const uint8_t* input, uint32_t input_length)
{
    if (input_length < 2)
        return false;
    // CMF: method in the low four bits, log2 of the window size minus 8 in
    // the high four. FLG: the check bits, the preset dictionary bit (0x20)
    // and a compression level zlib does not look at.
    unsigned method_and_window = input[0];
    unsigned flags = input[1];
    bool is_deflate = (method_and_window & 0x0F) == 8;
    bool window_fits = (method_and_window >> 4) <= 7;
    bool without_dictionary = (flags & 0x20) == 0;
    bool check_holds = (method_and_window * 256 + flags) % 31 == 0;
    return is_deflate && window_fits && without_dictionary && check_holds;
}
