// Deflate of a whole entry through libdeflate (see whole_deflate.h), for
// builds that have it; whole_deflate_zlib.cpp is the same through zlib.
#include "codec/whole_deflate.h"

#include <libdeflate.h>

#include "codec/inflate_stream.h"

struct WholeDeflate::Encoder {
    Encoder(int window_bits, int level)
        : compressor(libdeflate_alloc_compressor(level)),
          zlib_wrapper(window_bits == inflate_zlib_window_bits)
    {
    }
    libdeflate_compressor* compressor;
    bool zlib_wrapper;
    // The stream's room, kept from entry to entry: it only grows, so that
    // no entry pays for clearing it.
    std::vector<uint8_t> room;
};

WholeDeflate::WholeDeflate(int window_bits, int level)
    : encoder_(std::make_unique<Encoder>(window_bits, level))
{
}

WholeDeflate::~WholeDeflate()
{
    libdeflate_free_compressor(encoder_->compressor);
}

bool WholeDeflate::ready() const
{
    return encoder_->compressor != nullptr;
}

bool WholeDeflate::compress(const uint8_t* data, size_t length, std::vector<uint8_t>* out)
{
    // Room for one byte less than the entry: libdeflate gives up (0) as
    // soon as the stream would not fit, so a stream that would not be
    // shorter costs no more than finding that out.
    if (length < 2)
        return false;
    size_t room = length - 1;
    std::vector<uint8_t>& buffer = encoder_->room;
    if (buffer.size() < room)
        buffer.resize(room);
    libdeflate_compressor* compressor = encoder_->compressor;
    size_t produced =
        encoder_->zlib_wrapper
            ? libdeflate_zlib_compress(compressor, data, length, buffer.data(), room)
            : libdeflate_deflate_compress(compressor, data, length, buffer.data(), room);
    if (produced == 0)
        return false;
    out->assign(buffer.data(), buffer.data() + produced);
    return true;
}
