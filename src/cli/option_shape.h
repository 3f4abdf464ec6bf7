// The option shape both programs share: exactly two characters, "-" or "/"
// and one case-sensitive letter of the program's own, and the one way a
// command line is refused.
#pragma once

// True when `argument` is "-" or "/" followed by exactly one of `letters`.
bool has_option_shape(const char* argument, const char* letters);

// Ends the run with status 1 on an argument the command line does not take.
[[noreturn]] void reject_argument(const char* argument);

// An option's number: from 0 to `largest`, in decimal digits only. Returns
// -1 for anything else, the empty text too.
int parse_number(const char* value, int largest);
