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

} // namespace veqtest
