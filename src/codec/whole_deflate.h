// Deflate of a whole entry held in memory, in one call: the packer's path
// for every entry it packs in memory, which is most of what a game's
// archive holds. Through libdeflate where the build has it: about 2.7 times
// zlib's speed at level 6 on the packing benchmark's corpus, with streams a
// little shorter; otherwise through zlib, as entries packed in pieces are.
// Either way the stream is plain deflate (raw, or zlib-wrapped), which
// every reader's inflate takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class WholeDeflate {
public:
    // `window_bits` as inflate_stream.h names them (inflate_raw_window_bits
    // or inflate_zlib_window_bits); `level` 0 to 9.
    WholeDeflate(int window_bits, int level);
    ~WholeDeflate();
    WholeDeflate(const WholeDeflate&) = delete;
    WholeDeflate& operator=(const WholeDeflate&) = delete;

    // False when the encoder could not be made (out of memory).
    bool ready() const;

    // Sets `out` to exactly the stream of `data`. Returns false, with `out`
    // as it was, when the stream would not be shorter than `length`: the
    // entry is then stored.
    bool compress(const uint8_t* data, size_t length, std::vector<uint8_t>* out);

private:
    struct Encoder; // each build's own
    std::unique_ptr<Encoder> encoder_;
};
