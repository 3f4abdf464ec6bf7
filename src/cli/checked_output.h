// The writer of one entry in the form the front end's checked helpers take:
// with the run's answers to the overwrite question (the run settings), and
// returning only once the file is written. A failure to write ends the run
// with the system's reason, a refusal at the question with status 1, as
// end_run_early ends it. The engine itself writes through write_run_output
// (extract/prepare_entry.h), which returns what ends the run instead.
#pragma once

#include <cstdint>

#include "output/output_file.h"

// Writes `content` at `path`, a rewritten output path, as write_output does.
void write_output(char* path, OutputContent* content);

// Writes `length` bytes of `data` to the file the entry name denotes, once
// rewritten (output_path.h); the name itself is left as stored.
void write_output_file(const char* name, const uint8_t* data, uint32_t length);
