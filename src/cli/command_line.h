// The front end: banner, options, the run sequence and the summary line.
#pragma once

// Runs the whole tool for one command line. Returns the exit status of a
// completed run (0); an error ends the process here in the front end, where
// the run hands it up (checked_io.h).
int run_command_line(int argc, char** argv);
