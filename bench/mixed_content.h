// Deterministic mixed content for the codec benchmarks: the same bytes on
// every run and machine, so rates from different runs (and from the
// comparison script) describe the same input.
#pragma once

#include <cstddef>
#include <string>

namespace veqbench {

// `size` bytes cycling through text-like prose, structured binary records
// with executable-like code runs, and random bytes standing for data that is
// already compressed.
std::string make_mixed_content(size_t size);

} // namespace veqbench
