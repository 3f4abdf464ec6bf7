// Test-side LZW encoder: produces streams that the tool's decoder reads.
// Not part of the tool; used by the codec tests, the archive writer, the
// sample archive and the benchmarks.
#pragma once

#include <cstdint>
#include <string>

namespace veqtest {

struct LzwEncodeOptions {
    bool end_code = true;            // finish with code 257
    bool clear_when_full = true;     // emit code 256 once the dictionary is full
                                     // (at the first string it cannot extend)
    uint32_t clear_after_codes = 0;  // also clear after this many codes; 0: never
};

// Encodes `data` (bytes in a string) into an LZW stream.
std::string lzw_encode(const std::string& data, const LzwEncodeOptions& options = {});

// Writes an LZW stream code by code, for streams whose contents are too large
// to hold: each code goes out least-significant bit first at the width the
// decoder will read it at, from a replica of the decoder's counters (its next
// free code, its width, whether it has a previous string to extend).
class LzwCodeWriter {
public:
    // Appends a literal or a defined code (one the decoder can expand), the
    // clear code (256) or the end code (257).
    void put(uint32_t code);

    // The code the decoder defines next, after the codes so far.
    uint32_t next_code() const { return next_code_; }

    // The stream, padded so that the decoder reads its last code.
    std::string finish();

private:
    std::string bytes_;
    uint64_t pending_ = 0;
    uint32_t pending_bits_ = 0;
    uint64_t bit_count_ = 0;
    uint64_t last_code_byte_ = 0;
    uint32_t next_code_ = 258;
    uint32_t width_ = 9;
    bool has_previous_ = false;
};

} // namespace veqtest
