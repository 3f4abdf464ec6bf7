// Generated runs for comparing extraction with one worker and with many:
// each scenario is an archive, the command-line options before it, what is
// already in the output folder and what is typed on standard input. The
// generator covers every generation, byte order and entry layout, every
// packing and mixes of them (so the decoder trial moves, early or late),
// empty, marked and filtered entries, names that meet after rewriting
// (the same file, a file where another entry needs a folder), names that end
// in "..", "." or a separator below folders that do and do not exist, things
// the output folder already holds on the way or at the final path (files,
// folders, links to folders, to files, to nowhere and out of the output
// folder, named pipes, sockets), entries that end the run at the start, in
// the middle or at the end (data past the end of the archive, data no decoder
// unpacks, a name too long, a table cut short) and a file size limit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output_fixtures.h"

namespace veqtest {

struct ParallelScenario {
    std::string title; // the seed and what the generator chose, for failure messages
    std::string archive;
    std::vector<std::string> options; // before -d and the archive path
    std::vector<OutputFixture> fixtures; // links may lead to `outer/vdir`, a folder beside
                                         // the output folder, where nothing may change
    std::string input; // standard input
    long file_size_limit = -1; // the run's RLIMIT_FSIZE in bytes; -1: none
};

// The scenario of `seed`; the same seed always gives the same scenario.
// With `posix_obstacles` false, the output folder holds only files and
// folders (what every system can show).
ParallelScenario make_parallel_scenario(uint64_t seed, bool posix_obstacles = true);

// Small fixed scenarios, each the smallest case of a way in which workers
// that write ahead could once change what a run shows.
std::vector<ParallelScenario> smallest_parallel_scenarios();

} // namespace veqtest
