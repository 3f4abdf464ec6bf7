// Runs a piece of the tool's own code in a forked child, the way the tool
// would run it: with a chosen standard input and current directory, its
// standard output and error captured, and its exit status reported. Code that
// ends the process (a refused overwrite, fatal_error) can be tested in-process
// this way, without an archive to drive the built binary.
#pragma once

#include <functional>

#include "run_tool.h"

namespace outputtest {

// Runs `body` in a child process set up by `options` (its input, working
// directory, closed input and file size limit as for veqtest::run_tool). The
// child ends with status 0 when `body` returns, or with the status of the
// exit() that `body` called. Standard output and error go through files, so
// the child never blocks on a full pipe.
veqtest::ToolRun run_in_child(const std::function<void()>& body,
                              const veqtest::ToolOptions& options = {});

} // namespace outputtest
