// What Windows would read into a rewritten output path: the checks behind
// the Windows name rules, written independently of the rewriting, for the
// unit tests and the fuzz target.
#pragma once

#include <string>

namespace veqtest {

// The first thing in `relative_path` (segments separated by "\") that would
// make Windows write elsewhere than the path says, refuse it, or open a
// device: a leading separator, a "/", a ":" (drive or stream), a character
// Windows refuses, a trailing dot or space, or a device name. Empty when
// there is none.
std::string windows_name_problem(const std::string& relative_path);

} // namespace veqtest
