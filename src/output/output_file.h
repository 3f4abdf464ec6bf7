// Writing one extracted entry, after the overwrite question.
#pragma once

#include <cstdint>

// Writes `length` bytes of `data` to the file the entry name denotes, once
// rewritten (output_path.h); the name itself is left as stored. Returns only
// on success: a failed open,
// write or close ends the run through fatal_error(), a refusal at the
// overwrite question exits with status 1.
void write_output_file(const char* name, const uint8_t* data, uint32_t length);

// Returns when the file at `path` (a rewritten output path) may be written:
// nothing is there, not even a dangling link, or the user allowed it, now or
// for every file earlier. Asks on standard output and reads the answer from
// standard input; any answer but "y" or "a" (either case), end of input
// included, exits with status 1.
void confirm_overwrite(const char* path);
