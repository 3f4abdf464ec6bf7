// Raw and zlib-wrapped deflate decoding over zlib.
//
// The two adapters differ only in the window bits their stream is made with:
// -15 asks zlib for raw deflate (no header, no trailer), 15 for the zlib
// wrapper (two-byte header, Adler-32 trailer, which zlib checks). Each thread
// keeps one stream of each kind for the whole run: it is made on first use
// and reset before every call, so every call decodes independently of the
// ones before it and the stream is initialised at most once per thread. A
// thread's streams are ended when the thread ends (the process's own when it
// exits), and no thread ever touches another's.
#include "codec/inflate_adapters.h"

#include <climits>
#include <cstdlib>

#include <zlib.h>

namespace {

// One adapter's stream. `stream` stays null until an allocation succeeds;
// `unusable` is set for good when zlib refuses to initialise it.
struct InflateStream {
    z_stream* stream;
    bool unusable;
    int window_bits;
    unsigned refusal_bit; // its bit in inflate_take_refusals()

    ~InflateStream()
    {
        if (stream == nullptr)
            return;
        inflateEnd(stream);
        free(stream);
    }
};

thread_local InflateStream raw_stream = {nullptr, false, -15, inflate_raw_refused};
thread_local InflateStream zlib_stream = {nullptr, false, 15, inflate_zlib_refused};

// The refusals of this thread's streams not yet taken.
thread_local unsigned untaken_refusals = 0;

// Makes the stream on first use. False when it cannot be used: the
// allocation failed (the next call tries again) or zlib refused it (noted
// once for inflate_take_refusals; later calls fail silently).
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
        untaken_refusals |= adapter->refusal_bit;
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

unsigned inflate_take_refusals()
{
    unsigned refusals = untaken_refusals;
    untaken_refusals = 0;
    return refusals;
}
