// Process entry point: everything happens in the front end.
#include "cli/command_line.h"

int main(int argc, char** argv)
{
    return run_command_line(argc, argv);
}
