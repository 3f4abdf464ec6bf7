// veqpack's front end: banner, options, the run and the summary line.
#pragma once

#include "pack/pack_messages.h"

// How a run of veqpack ended: by itself with `status` (0, or 1 after the
// usage text for a command line too short), or stopped by `error`, which
// main reports. Every worker of a stopped run is joined and every temporary
// file of it discarded before this is returned.
struct PackRunEnd {
    int status = 0;
    PackError error;
};

// Runs veqpack for one command line. Help, the version and items dropped
// on its window end the process from the front end, as for unveq.
PackRunEnd run_pack_command_line(int argc, char** argv);
