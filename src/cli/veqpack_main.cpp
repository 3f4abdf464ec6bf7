// veqpack's entry point: everything happens in its front end.
#include "cli/pack_command_line.h"

int main(int argc, char** argv)
{
    return run_pack_command_line(argc, argv);
}
