// Why a run ends before its summary line, handed up as a value.
//
// Whatever ends a run early (a short read of the archive, a failure of the
// system, an entry no decoder unpacks to its size, a name too long for the
// walk, the user's no at the overwrite question, a closed pipe on standard
// output) is found somewhere below the front end, often on the walk inside
// an entry's turn. Nothing there prints it or ends the process: the engine
// returns it, once its workers are joined and what they wrote ahead is taken
// back, and the front end shows it and ends the process in one place.
#pragma once

#include <cstdint>
#include <string>

struct EarlyEnd {
    enum Kind {
        none,             // the run goes on
        incomplete_input, // the archive holds fewer bytes than the run read for
                          // (missing_bytes)
        system_error,     // the system refused an open, seek, allocation or write
                          // (error_number): its reason goes to standard error
        wrong_size,       // no decoder produced an entry's size
        name_too_long,    // a table name longer than the walk accepts
        refused,          // the user answered no at the overwrite question
        output_broken,    // standard output is a closed pipe whose signal the run
                          // holds back: the signal ends the process
    } kind = none;
    int error_number = 0;       // system_error: the errno value
    uint32_t missing_bytes = 0; // incomplete_input
    std::string text;           // the text shown after "\nError: " on standard output
                                // (incomplete_input, wrong_size, name_too_long);
                                // empty for the others
    int exit_status = 0;        // 1 for every early end

    explicit operator bool() const { return kind != none; }
};

// The early end of each kind, with its text (read_errors.h) and status 1.
EarlyEnd incomplete_input_end(uint32_t missing_bytes);
EarlyEnd system_error_end(int error_number);
EarlyEnd wrong_size_end(int64_t produced, uint32_t size);
EarlyEnd name_too_long_end(uint32_t name_length);
EarlyEnd refused_end();
EarlyEnd output_broken_end();

// After a write of text to standard output that returned `written` (negative
// when it failed, as printf and puts return it): the output_broken end when
// the write met a closed pipe the run holds back (platform_broken_pipe_held),
// else none, since a failed write of text is not an error of the run.
EarlyEnd end_after_output(int written);
