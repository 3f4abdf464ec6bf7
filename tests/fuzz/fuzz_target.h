// What every fuzz target provides: libFuzzer's entry point. Each target is
// linked twice: with libFuzzer (clang with UNVEQ_FUZZ) for fuzzing, and with
// replay_main.cpp, which feeds it the seed corpus and stored findings in an
// ordinary test run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzz {

// A finding: prints `what` on standard error and aborts, which libFuzzer
// records as a crash together with the input, and the replay driver turns
// into a failed test.
[[noreturn]] inline void report_finding(const std::string& what)
{
    fprintf(stderr, "\nfuzz finding: %s\n", what.c_str());
    abort();
}

} // namespace fuzz
