// The console and the process: the command line, the standard streams, the
// console window the program was started in, and the runs for items dropped
// on it; and, at a run's end, a closed pipe that workers held back.
#pragma once

#include <vector>

// Replaces *argc and *argv with the program's arguments as the front end
// takes them. On POSIX they stay as they are: bytes, passed on unchanged.
// On Windows they come from the wide (UTF-16) command line: each argument is
// converted to the ANSI code page, the code page entry names are read in, for
// printing and option matching (a character without an ANSI form becomes
// "?"), and platform_open_archive and platform_change_directory, given one
// of these strings, use its wide original, so paths of any Unicode character
// work. The vector lives until the process ends.
void platform_command_line(int* argc, char*** argv);
// Opens /dev/null on any of the three standard descriptors that is closed.
// Otherwise the archive, opened next, would take descriptor 0, and the
// overwrite question would read its answer from the archive's bytes (and
// move the archive's position under the table walk).
void platform_guard_standard_descriptors();

// True when standard output is a terminal (not a pipe or a file).
bool platform_output_is_terminal();

// True when the program was started in a console window of its own, which
// closes as soon as it ends: the console holds no other process (no Command
// Prompt, PowerShell or script that started it) and standard input and
// output are that console, not a pipe or a file. That is how Windows starts
// a console program from Explorer, by a double-click or an archive dropped
// on it. Always false on POSIX, where a terminal outlives its programs.
bool platform_console_is_own();

// True when a run was started by platform_run_for_a_drop: one item of
// several dropped on the program, in the console window of the run that
// handles them all. Always false on POSIX.
bool platform_run_is_for_a_drop();

// Runs this program again on `arguments` (argv[1] on; texts of the command
// line keep their wide original on Windows), in the same console window and
// with the same standard handles, as a run for a drop
// (platform_run_is_for_a_drop), and waits for it to end. Returns its exit
// status (never negative), or -1 with errno set when it cannot be started
// (ENOSYS on POSIX, where no window is ever the program's own, so nothing
// is ever dropped).
int platform_run_for_a_drop(const std::vector<const char*>& arguments);

// Drops the keys typed into the console window ahead of a question, so that
// an Enter pressed while the program was starting does not answer it. Does
// nothing when standard input is not a console (a pipe or a file holds
// answers on purpose), and on POSIX.
void platform_discard_typed_ahead_keys();

// A closed pipe on standard output or error normally ends the process at the
// write, wherever the run is. A run with workers holds that signal back
// (platform_hold_broken_pipe, platform_threads.h) so that it can take back
// the files they wrote ahead first. platform_broken_pipe_held says whether
// one is pending, and platform_release_broken_pipe lets a pending one end
// the process at once, as it would have at the write. Systems without that
// signal never hold one.
bool platform_broken_pipe_held();
void platform_release_broken_pipe();
