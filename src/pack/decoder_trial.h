// The decoder trial as a reader makes it, kept by the packer entry by entry.
//
// A reader decides each compressed entry's method by the trial of
// archive/decoder_trial.h. So at each compressed entry's turn the packer
// runs that trial over the bytes it is about to write, from the index the
// entries before have brought the reader to: should a decoder before the
// entry's own method produce the size by chance (a deflate stream that
// decodes as LZW to the right length, a zlib-wrapped one that raw deflate
// reads to it), or zlib take a tie the entry's LZW stream should win, the
// entry must be written otherwise and the index stays where it was.
#pragma once

#include <cstdint>

#include "archive/entry_decoding.h"
#include "pack/pack_settings.h"

class TrialKeeper {
public:
    TrialKeeper() = default;
    ~TrialKeeper() { piece_decoder_release(&decoder_); }
    TrialKeeper(const TrialKeeper&) = delete;
    TrialKeeper& operator=(const TrialKeeper&) = delete;

    // True when a reader at this turn takes `packed` (an entry of `size`
    // bytes compressed with `method`, which the packer's own encoder wrote)
    // for that method; the index then moves on as the reader's will. False
    // when another decoder would take it: the entry is to be written
    // otherwise. Throws the failure of memory running out (pack_messages.h).
    bool reads_as_method(const ByteSource& packed, uint32_t size, PackMethod method);

    // An entry whose trial was settled elsewhere (an entry kept from the
    // original, met at the same index as there) leaves the index at `index`.
    void move_to(int index) { decoder_index_ = index; }

    // The decoder index a reader has reached after the entries so far.
    int decoder_index() const { return decoder_index_; }

    // The keeper's decoders, for a trial of its own at this turn.
    PieceDecoder* decoder() { return &decoder_; }

private:
    PieceDecoder decoder_;
    int decoder_index_ = lzw_decoder;
};
