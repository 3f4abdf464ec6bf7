// The settings and discoveries of one run of the extraction engine.
//
// The front end sets the options before the run; detection, the walk and
// the overwrite question fill in what they find while it goes. One plain
// record for the whole process, since a run handles one archive.
#pragma once

#include <cstdint>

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
