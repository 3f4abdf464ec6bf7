// Generated runs for comparing extraction with one worker and with many:
// each scenario is an archive, the command-line options before it, what is
// already in the output folder and what is typed on standard input. The
// generator covers every generation, byte order and entry layout, every
// packing and mixes of them (so the decoder trial moves, early or late),
// empty, marked and filtered entries, names that meet after rewriting
// (the same file, a file where another entry needs a folder), existing files
// and folders in the way, and entries that end the run at the start, in the
// middle or at the end: data past the end of the archive, data no decoder
// unpacks, a name too long, a table cut short.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veqtest {

// Something in the output folder before the run.
struct OutputFixture {
    enum Kind { File, Folder, DanglingLink } kind;
    std::string path; // relative to the output folder, "/"-separated
    std::string content; // File: its bytes; DanglingLink: the link's target
};

struct ParallelScenario {
    std::string title; // the seed and what the generator chose, for failure messages
    std::string archive;
    std::vector<std::string> options; // before -d and the archive path
    std::vector<OutputFixture> fixtures;
    std::string input; // standard input
};

// The scenario of `seed`; the same seed always gives the same scenario.
ParallelScenario make_parallel_scenario(uint64_t seed);

} // namespace veqtest
