// Checked input, fatal errors and the end of the process.
//
// The whole tool has one way of dying, here in the front end: what ends a
// run early comes up from the engine as a value (extract/early_end.h), and
// end_run_early shows it and ends the process; a failure of the operating
// system in the front end itself ends it through fatal_error() with the
// system's reason. The library below never ends the process.
#pragma once

#include <cstdint>
#include <cstdio>

#include "archive/byte_order.h"
#include "archive/file_position.h"
#include "cli/checked_output.h"
#include "extract/early_end.h"
#include "extract/run_settings.h"

// Reads exactly `length` bytes with one stream read. On a short read prints
// "\nError: incomplete input file, can't read %u bytes\n" with the number of
// missing bytes and exits with status 1; so it returns only on success.
void read_exact(FILE* file, void* buffer, uint32_t length);

// Ends the run the way a short read does: prints
// "\nError: incomplete input file, can't read %u bytes\n" with `missing_bytes`
// and exits with status 1.
[[noreturn]] void report_incomplete_input(uint32_t missing_bytes);

// Prints "\nError" through perror (newline, "Error: ", the system's reason)
// and exits with status 1.
[[noreturn]] void fatal_error();

// Shows what ended the run early and ends the process with its exit status,
// as end_run does: the text after "\nError: " on standard output, or for a
// failure of the system "\nError" through perror (its reason on standard
// error); a refusal at the overwrite question and a closed pipe show
// nothing. Called by the front ends once the engine has returned, with its
// workers joined and what they wrote ahead taken back.
[[noreturn]] void end_run_early(const EarlyEnd& end);

// Ends the run with exit status `status`, in order: the removal of the
// hidden names of temporary files still held, then, when a closed pipe was
// held back (platform_hold_broken_pipe), its signal ends the process as the
// failed write would have; otherwise the exit. The run's own cleanup (the
// workers joined, what they made ahead taken back) is done by the engine
// before it returns.
[[noreturn]] void end_run(int status);

// From here on the process ends in end_run's order however it ends: through
// exit() anywhere or a return from main (a closed pipe held back at the
// summary line then ends it by its signal). Called before the run.
void end_in_order_at_exit();
