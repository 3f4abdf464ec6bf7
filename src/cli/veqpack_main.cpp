// veqpack's entry point: the front end runs the command line, and a run it
// stopped is reported here, the one place veqpack prints an error and ends
// with one.
#include <cstdio>

#include "cli/pack_command_line.h"
#include "platform/platform.h"

int main(int argc, char** argv)
{
    PackRunEnd end = run_pack_command_line(argc, argv);
    if (!end.error.failed())
        return end.status;
    // The run's workers are joined and its temporary files discarded; a
    // hidden name that a discard could not remove goes now, before the
    // message, so that nothing is left once it is read.
    platform_remove_hidden_temp_files();
    printf("\nError: %s\n", end.error.message.c_str());
    fflush(stdout);
    return 1;
}
