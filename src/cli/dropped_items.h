// Several items dropped on a program in Explorer at once: each is handled in
// turn, most often by a run of its own in the same window
// (platform_run_for_a_drop), and the window ends with a line per item
// saying how it went, so that none is missed among the runs' texts.
#pragma once

#include <string>

// Whether `argument` may be an item dropped on the program: Explorer gives
// whole paths, never a word of an option's shape ("-" or "/" and one
// character), whatever the program's letters.
bool may_be_dropped(const char* argument);

// How one item went: the line for the end (without the "- " in front), and
// whether it did what it was dropped for.
struct DropOutcome {
    bool succeeded = false;
    std::string line;
};

// Handles argv[1] to argv[argc - 1] in turn with `handle`, with an empty line
// between them, prints an empty line and a line per item, and ends the run:
// status 0 when every item succeeded, 1 otherwise.
[[noreturn]] void handle_each_drop(int argc, char** argv, DropOutcome (*handle)(const char* item));

// The outcome of a run for one item: `done` when it ended with status 0,
// otherwise that it stopped (its own texts said why), or why it could not
// be started.
DropOutcome outcome_of_run(const char* item, int status, const std::string& done);
