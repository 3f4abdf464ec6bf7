// The decoder trial kept by the packer (see decoder_trial.h).
#include "pack/decoder_trial.h"

#include "codec/inflate_adapters.h"
#include "pack/pack_messages.h"

bool TrialKeeper::reads_as_method(const ByteSource& packed, uint32_t size)
{
    for (int index = decoder_index_; index < method_index_; ++index) {
        DecodeResult result;
        if (!decode_entry(&decoder_, index, packed, size, nullptr, &result))
            pack_error("out of memory");
        if (result.produced == static_cast<int64_t>(size)) {
            ++chance_stores_;
            return false;
        }
    }
    // unveq itself settles a tie of LZW with zlib-wrapped deflate for zlib,
    // which checks its data: an LZW stream that is also a complete zlib
    // stream of the size would read as that.
    if (method_index_ == lzw_decoder && zlib_decodes_to(packed, size)) {
        ++chance_stores_;
        return false;
    }
    decoder_index_ = method_index_;
    return true;
}

bool TrialKeeper::zlib_decodes_to(const ByteSource& packed, uint32_t size)
{
    uint8_t header[2];
    uint32_t got = read_source(packed, 0, header, sizeof header);
    if (!has_zlib_header(header, got))
        return false;
    DecodeResult result;
    return decode_entry(&decoder_, zlib_decoder, packed, size, nullptr, &result) &&
           result.produced == static_cast<int64_t>(size);
}
