// Checked input, fatal errors and the run settings.
//
// The whole tool has one way of reading the archive and one way of dying:
// reads are all-or-nothing, and a failure of the operating system ends the
// process through fatal_error() with the system's reason. No caller handles
// these failures itself, so none of these functions report them back.
#pragma once

#include <cstdint>
#include <cstdio>

#include "archive/byte_order.h"
#include "archive/file_position.h"

// The settings and discoveries of one run. A run handles one archive, so the
// record starts zeroed and is never reset (reset_run_settings exists for tests).
struct RunSettings {
    int format_mode;          // -1: new generation forced (-M); 0: automatic before
                              // detection, new generation after it; 1: old generation
                              // (forced by -m or detected)
    int list_only;            // 1 with -l: list, write nothing
    int test_only;            // 1 with -t: list and unpack every entry that would be
                              // written, write nothing; -l and -t clear each other
    const char* name_pattern; // the -f wildcard, or nullptr for every entry
    int overwrite_all;        // 1 once the user answered "a" to the overwrite question
    int big_endian;           // 1 when the archive's numbers are big-endian
    int extra_byte_layout;    // 1 when new-generation entries carry a marker byte
    int decoder_index;        // first decoder to try: 0 LZW, 1 raw deflate,
                              // 2 zlib-wrapped deflate; only ever grows
    int worker_count;         // -j: entries prepared at once, 1 to max_worker_count;
                              // 0 when not given (one per core, see extraction_engine.h)
    int discard_typed_ahead;  // 1 until the first overwrite question in a console window
                              // of the run's own: keys typed before it are dropped
    int overwrite_refused;    // 1 once the user answered no to the overwrite question
    uint32_t files_written;   // files the run has written so far, in table order
};

// The largest value -j accepts.
constexpr int max_worker_count = 256;

extern RunSettings settings;

// Zeroes the run settings. Only tests that run several "runs" in one process
// need this.
void reset_run_settings();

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

// Ends the run with exit status `status`, in order: first the run's cleanup
// (set_run_cleanup), then the removal of the hidden names of temporary files
// still held, then, when a closed pipe was held back, its signal ends the
// process as the failed write would have; otherwise the exit.
[[noreturn]] void end_run(int status);

// Work to undo before the run ends early (the parallel extraction's files
// written ahead): `cleanup` runs first when the run ends, through end_run,
// through any other exit of the process, or before a held closed pipe ends
// it (end_if_output_broken), and only once. It runs on the thread that ends
// the run, and must not end it itself. nullptr removes it.
void set_run_cleanup(void (*cleanup)());

// Called after a write to standard output or error that failed (`written`
// negative, as printf and puts return it). When the failure is a closed pipe
// whose signal the run holds back (platform_hold_broken_pipe), ends the run
// in end_run's order, the signal ending the process as the write would have
// without the hold. Otherwise returns: a failed write of text is not an error
// of the run.
void end_if_output_broken(int written);
