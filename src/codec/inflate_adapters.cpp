// Raw and zlib-wrapped deflate decoding of one whole entry on the two
// process-wide streams.
//
// Each adapter keeps one stream for the whole run: it is made on first use
// and reset before every call, so every call decodes independently of the
// ones before it and the stream is initialised at most once. The streams are
// never ended; they live until the process exits. The extraction itself
// keeps its streams in its context (inflate_stream.h); these adapters serve
// the tests, the fuzz targets and the benchmarks.
#include "codec/inflate_adapters.h"

#include <climits>
#include <cstdio>

#include "codec/inflate_stream.h"

namespace {

InflateStream raw_stream = {inflate_raw_window_bits};
InflateStream zlib_stream = {inflate_zlib_window_bits};

// Makes the stream on first use. False when it cannot be used: the
// allocation failed (the next call tries again) or zlib refused it (reported
// once; later calls fail silently).
bool ensure_stream(InflateStream* adapter)
{
    InflateReady ready = inflate_stream_ready(adapter);
    if (ready == InflateReady::refused_now)
        puts("\nError: zlib initialization error");
    return ready == InflateReady::ready;
}

int inflate_whole(InflateStream* adapter, const uint8_t* input, uint32_t input_length,
                  uint8_t* output, uint32_t capacity)
{
    if (!ensure_stream(adapter))
        return -1;
    int64_t produced = inflate_stream_whole(adapter, input, input_length, output, capacity);
    // The count is an int: a larger one cannot be told from a failure.
    if (produced > INT_MAX)
        return -1;
    return static_cast<int>(produced);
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
