// Deflate of a whole entry through zlib (see whole_deflate.h), for builds
// without libdeflate: the streaming encoder, given the entry at once.
#include "codec/whole_deflate.h"

#include "codec/deflate_encoder.h"

struct WholeDeflate::Encoder {
    Encoder(int window_bits, int level) : zlib(window_bits, level) {}
    DeflateEncoder zlib;
    // The stream as zlib grows it, kept from entry to entry.
    std::vector<uint8_t> stream;
};

WholeDeflate::WholeDeflate(int window_bits, int level)
    : encoder_(std::make_unique<Encoder>(window_bits, level))
{
}

WholeDeflate::~WholeDeflate() = default;

bool WholeDeflate::ready() const
{
    return encoder_->zlib.ready();
}

bool WholeDeflate::compress(const uint8_t* data, size_t length, std::vector<uint8_t>* out)
{
    // The encoder grows its output in steps far larger than a small entry:
    // the result is an exact copy.
    std::vector<uint8_t>& stream = encoder_->stream;
    stream.clear();
    encoder_->zlib.put(data, length, &stream);
    encoder_->zlib.finish(&stream);
    if (stream.size() >= length)
        return false;
    out->assign(stream.begin(), stream.end());
    return true;
}
