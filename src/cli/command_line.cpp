// Placeholder: implemented in its own change.
#include "cli/command_line.h"
int run_command_line(int, char**) { return 0; }
