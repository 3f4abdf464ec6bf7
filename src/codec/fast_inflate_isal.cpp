// The fast deflate decoder on isa-l's inflate (see fast_inflate.h).
//
// isa-l decodes a block as zlib does once the block's header is one zlib
// accepts, but it builds codes from some headers that zlib refuses: a
// literal/length code set that is incomplete or over-subscribed (the inflate
// fuzz target found one that isa-l decoded to exactly the size asked for),
// and a zlib header announcing a window above 32 KiB. The block boundaries
// after the first cannot be seen from outside isa-l, so only a stream of one
// block goes to isa-l, and only once zlib itself has read that block's
// header, found it to be the last block and accepted it (inflate with
// Z_TREES stops right after the header). Every other stream is left to zlib:
// a few small entries' worth of work saved, never a different answer.
#include "codec/fast_inflate.h"

#include <new>

#include <isa-l/igzip_lib.h>
#include <zlib.h>


struct FastInflater {
    inflate_state state;
    z_stream header_reader{}; // zlib, for the headers it must accept first
    bool zlib_wrapped = false;
    bool header_checked = false; // in pieces: the first bytes were seen
};

namespace {

// Whether zlib reads `input` as a stream whose first block is its last and
// whose headers (the zlib wrapper's, where there is one, and the block's)
// it accepts. zlib stops after the wrapper's header and again after the
// block's (Z_TREES), before writing any output.
bool zlib_accepts_one_block(FastInflater* inflater, const uint8_t* input, uint32_t input_length)
{
    z_stream* reader = &inflater->header_reader;
    if (inflateReset(reader) != Z_OK)
        return false;
    reader->next_in = const_cast<Bytef*>(input);
    reader->avail_in = input_length;
    uint8_t no_output = 0;
    for (int call = 0; call < 2; ++call) {
        reader->next_out = &no_output;
        reader->avail_out = 0;
        int result = inflate(reader, Z_TREES);
        if (result != Z_OK)
            return false;
        // 256: at the end of a block header; 64: that block is the last.
        if ((reader->data_type & 256) != 0)
            return (reader->data_type & 64) != 0;
    }
    return false;
}

void start_stream(FastInflater* inflater)
{
    isal_inflate_init(&inflater->state);
    inflater->state.crc_flag = inflater->zlib_wrapped ? ISAL_ZLIB : ISAL_DEFLATE;
    inflater->header_checked = false;
}

bool stream_finished(const inflate_state& state)
{
    return state.block_state == ISAL_BLOCK_FINISH;
}

} // namespace

bool fast_inflate_built_in()
{
    return true;
}

FastInflater* fast_inflater_make(bool zlib_wrapped)
{
    FastInflater* inflater = new (std::nothrow) FastInflater;
    if (inflater == nullptr)
        return nullptr;
    inflater->zlib_wrapped = zlib_wrapped;
    if (inflateInit2(&inflater->header_reader, zlib_wrapped ? 15 : -15) != Z_OK) {
        delete inflater;
        return nullptr;
    }
    return inflater;
}

void fast_inflater_free(FastInflater* inflater)
{
    if (inflater == nullptr)
        return;
    inflateEnd(&inflater->header_reader);
    delete inflater;
}

size_t fast_inflater_bytes()
{
    // zlib's state for the headers (no window: it writes nothing).
    return sizeof(FastInflater) + (size_t{8} << 10);
}

int64_t fast_inflate_whole(FastInflater* inflater, const uint8_t* input, uint32_t input_length,
                           uint8_t* output, uint32_t capacity)
{
    if (inflater == nullptr || output == nullptr || capacity == 0)
        return -1;
    if (!zlib_accepts_one_block(inflater, input, input_length))
        return -1;
    start_stream(inflater);
    inflate_state& state = inflater->state;
    state.next_in = const_cast<uint8_t*>(input);
    state.avail_in = input_length;
    state.next_out = output;
    state.avail_out = capacity;
    int result = isal_inflate_stateless(&state);
    if (result != ISAL_DECOMP_OK || !stream_finished(state))
        return -1;
    return state.total_out;
}

void fast_inflate_begin(FastInflater* inflater)
{
    start_stream(inflater);
}

FastInflateStatus fast_inflate_run(FastInflater* inflater, const uint8_t* input,
                                   uint32_t input_length, uint32_t* consumed, uint8_t* output,
                                   uint32_t output_room, uint32_t* written)
{
    *consumed = 0;
    *written = 0;
    if (!inflater->header_checked) {
        // The headers in the first piece, or no answer.
        if (!zlib_accepts_one_block(inflater, input, input_length))
            return FastInflateStatus::refused;
        inflater->header_checked = true;
    }
    inflate_state& state = inflater->state;
    state.next_in = const_cast<uint8_t*>(input);
    state.avail_in = input_length;
    state.next_out = output;
    state.avail_out = output_room;
    int result = isal_inflate(&state);
    *consumed = input_length - state.avail_in;
    *written = output_room - state.avail_out;
    if (result != ISAL_DECOMP_OK)
        return FastInflateStatus::refused;
    if (stream_finished(state))
        return FastInflateStatus::ended;
    if (*consumed == 0 && *written == 0)
        return FastInflateStatus::refused;
    return FastInflateStatus::going;
}
