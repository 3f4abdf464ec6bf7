// Writing one extracted entry, after the overwrite question.
#pragma once

#include <cstdint>

// Writes `length` bytes of `data` to the file the entry name denotes; the
// name buffer is rewritten in place. Returns only on success: a failed open,
// write or close ends the run through fatal_error(), a refusal at the
// overwrite question exits with status 1.
void write_output_file(char* name, const uint8_t* data, uint32_t length);

// Returns when the file at `path` may be written: it does not exist, the user
// allowed it, or allowed everything earlier. Otherwise exits with status 1.
void confirm_overwrite(const char* path);
