// The decoder trial as a reader makes it, kept by the packer entry by entry.
//
// A reader decides each compressed entry's method by trying its decoders
// from the index the archive has reached so far, and takes the first that
// produces exactly the entry's size. So at each compressed entry's turn the
// packer runs the decoders a reader will try before the archive's own
// method; should one of them produce the size by chance (a deflate stream
// that decodes as LZW to the right length, a zlib-wrapped one that raw
// deflate reads to it), the entry is stored instead and the index stays
// where it was. Once the index has reached the method, no earlier decoder
// is tried again.
#pragma once

#include <cstdint>

#include "pack/entry_decoding.h"
#include "pack/pack_settings.h"

class TrialKeeper {
public:
    explicit TrialKeeper(PackMethod method) : method_index_(static_cast<int>(method)) {}
    ~TrialKeeper() { piece_decoder_release(&decoder_); }
    TrialKeeper(const TrialKeeper&) = delete;
    TrialKeeper& operator=(const TrialKeeper&) = delete;

    // True when a reader at this turn takes `packed` (an entry of `size`
    // bytes compressed with the archive's method) for that method; the
    // index then moves on as the reader's will. False when another decoder
    // would take it: the entry is to be stored. Ends the run when out of
    // memory.
    bool reads_as_method(const ByteSource& packed, uint32_t size);

    // The decoder index a reader has reached after the entries so far.
    int decoder_index() const { return decoder_index_; }

    // Entries that reads_as_method sent to be stored.
    unsigned chance_stores() const { return chance_stores_; }

private:
    bool zlib_decodes_to(const ByteSource& packed, uint32_t size);

    PieceDecoder decoder_;
    int method_index_;
    int decoder_index_ = lzw_decoder;
    unsigned chance_stores_ = 0;
};
