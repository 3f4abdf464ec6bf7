// Deflate encoding through zlib (see deflate_encoder.h).
#include "codec/deflate_encoder.h"

#include <zlib.h>

#include <climits>

namespace {

// zlib's default: 8 of 9, a 128 KiB hash for 256 KiB of state.
constexpr int memory_level = 8;
constexpr size_t output_step = 64 * 1024;

} // namespace

DeflateEncoder::DeflateEncoder(int window_bits, int level)
{
    z_stream* stream = new z_stream();
    if (deflateInit2(stream, level, Z_DEFLATED, window_bits, memory_level,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        delete stream;
        return;
    }
    stream_ = stream;
}

DeflateEncoder::~DeflateEncoder()
{
    if (stream_ != nullptr) {
        deflateEnd(stream_);
        delete stream_;
    }
}

void DeflateEncoder::run(const uint8_t* data, size_t length, int flush, std::vector<uint8_t>* out)
{
    // zlib counts in unsigned int: hand it at most that much at a time.
    do {
        size_t piece = length < UINT_MAX ? length : UINT_MAX;
        stream_->next_in = const_cast<Bytef*>(data);
        stream_->avail_in = static_cast<uInt>(piece);
        int piece_flush = piece == length ? flush : Z_NO_FLUSH;
        int result;
        do {
            size_t used = out->size();
            out->resize(used + output_step);
            stream_->next_out = out->data() + used;
            stream_->avail_out = static_cast<uInt>(output_step);
            result = deflate(stream_, piece_flush);
            out->resize(out->size() - stream_->avail_out);
        } while (stream_->avail_out == 0 ||
                 (piece_flush == Z_FINISH && result != Z_STREAM_END));
        data += piece;
        length -= piece;
    } while (length > 0);
}

void DeflateEncoder::put(const uint8_t* data, size_t length, std::vector<uint8_t>* out)
{
    if (length > 0)
        run(data, length, Z_NO_FLUSH, out);
}

void DeflateEncoder::flush_block(std::vector<uint8_t>* out)
{
    run(nullptr, 0, Z_SYNC_FLUSH, out);
}

void DeflateEncoder::finish(std::vector<uint8_t>* out)
{
    run(nullptr, 0, Z_FINISH, out);
    deflateReset(stream_);
}

void DeflateEncoder::reset()
{
    deflateReset(stream_);
}
