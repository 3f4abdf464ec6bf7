// veqpack's front end: banner, options, the run and the summary line.
#pragma once

// Runs veqpack for one command line. Returns the exit status of a completed
// run (0); every error exits the process from where it is found.
int run_pack_command_line(int argc, char** argv);
