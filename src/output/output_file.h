// Writing one extracted entry, after the overwrite question.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// What an output file is to hold: bytes in memory, a complete temporary
// file, or nothing because making the content failed.
struct OutputContent {
    const uint8_t* data = nullptr;    // bytes in memory, when temp is null
    uint32_t length = 0;              // their count
    PlatformTempFile* temp = nullptr; // or a complete temporary file, placed as it is
    uint64_t temp_length = 0;         // its size, for when it must be copied instead
    int failed_errno = 0;             // non-zero: the content could not be made (a write
                                      // or close that failed with this error); the run
                                      // ends with it where today's write would fail
};

enum class Placement {
    placed,
    not_opened,   // nothing was made at the path; errno says why
    write_failed, // the file was made and removed again; errno says why
};

// Makes a file with the content at `path` where nothing is, and nothing
// else: a temporary file is linked there (given up once placed), anything
// else is written into a file created exclusively, which is removed again
// when that fails. Makes no folder, asks nothing and never ends the run, so
// any thread may call it.
Placement place_new_output(const char* path, OutputContent* content);

// The user's answers to the overwrite question over a run, kept by the
// caller from one file to the next.
struct OverwriteAnswers {
    bool overwrite_all = false;       // "a" was answered: no file is asked about again
    bool discard_typed_ahead = false; // keys typed before the first question are
                                      // dropped, then this is cleared
};

// How writing one file ended.
struct OutputResult {
    enum Kind {
        written,       // the file is complete
        refused,       // the user's answer to the overwrite question declined it
        failed,        // an open, write or close failed with error_number
        output_broken, // the question met a closed pipe on standard output whose
                       // signal the run holds back (platform_broken_pipe_held)
    } kind = written;
    int error_number = 0;
};

// Writes `content` to the file at `path`, a path as rewrite_output_name
// leaves it from its start offset. The sequence is the one a user sees: the
// overwrite question about anything already at the path, then the folders of
// the path, then the file. The file appears whole or not at all: a new file
// is removed again when writing it fails, and a file that is replaced keeps
// its old content until the new one is complete and renamed over it (where
// no file can be made beside it, it is written in place as a plain open
// would, and removed when that fails). A temporary file is placed or
// discarded on every path. Never ends the run: a failed open, write or close
// gives failed with the system's reason, the answer no gives refused, and
// nothing more is done after either.
OutputResult write_output(char* path, OutputContent* content, OverwriteAnswers* answers);

// Whether the file at `path` (a rewritten output path) may be written:
// nothing is there, not even a dangling link, or the user allowed it, now or
// for every file earlier (answers->overwrite_all). Asks on standard output
// and reads the answer from standard input; any answer but "y" or "a"
// (either case), end of input included, is a refusal. The question meeting
// a closed pipe the run holds back asks nothing more.
enum class OverwriteAnswer { allowed, refused, output_broken };
OverwriteAnswer overwrite_allowed(const char* path, OverwriteAnswers* answers);
