// The fast deflate decoder on isa-l's inflate (see fast_inflate.h).
//
// isa-l refuses what zlib refuses in the places where deflate decoders are
// known to part (tests/codec/inflate_edge_streams_test.cpp), with one
// exception, which is checked here: it takes a zlib header announcing a
// window above 32 KiB, which zlib refuses, so a zlib-wrapped stream goes to
// isa-l only after the header zlib accepts (has_zlib_header).
#include "codec/fast_inflate.h"

#include <new>

#include <isa-l/igzip_lib.h>

#include "codec/inflate_adapters.h"

struct FastInflater {
    inflate_state state;
    bool zlib_wrapped = false;
    bool header_checked = false; // in pieces: the first bytes were seen
};

namespace {

void start_stream(FastInflater* inflater)
{
    isal_inflate_init(&inflater->state);
    inflater->state.crc_flag = inflater->zlib_wrapped ? ISAL_ZLIB : ISAL_DEFLATE;
    inflater->header_checked = !inflater->zlib_wrapped;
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
    if (inflater != nullptr)
        inflater->zlib_wrapped = zlib_wrapped;
    return inflater;
}

void fast_inflater_free(FastInflater* inflater)
{
    delete inflater;
}

size_t fast_inflater_bytes()
{
    return sizeof(FastInflater);
}

int64_t fast_inflate_whole(FastInflater* inflater, const uint8_t* input, uint32_t input_length,
                           uint8_t* output, uint32_t capacity)
{
    if (inflater == nullptr || output == nullptr || capacity == 0)
        return -1;
    if (inflater->zlib_wrapped && !has_zlib_header(input, input_length))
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
        // The header in one piece, or no answer.
        if (!has_zlib_header(input, input_length))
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
