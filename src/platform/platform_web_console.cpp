// Web implementation of the console and the process (see
// platform_console.h): the page is no console, starts no programs, and a
// closed pipe is no signal here.
#include "platform/platform_console.h"

#include <errno.h>

#include <vector>

void platform_command_line(int* argc, char*** argv)
{
    // The worker passes the arguments as bytes, as POSIX does.
    (void)argc;
    (void)argv;
}

void platform_guard_standard_descriptors()
{
    // The worker's standard streams always exist.
}

bool platform_output_is_terminal()
{
    // The page shows the text as text, never interpreting control bytes.
    return false;
}

bool platform_console_is_own()
{
    // The page is never a console window of its own.
    return false;
}

bool platform_run_is_for_a_drop()
{
    return false;
}

int platform_run_for_a_drop(const std::vector<const char*>& arguments)
{
    // The page starts no programs.
    (void)arguments;
    errno = ENOSYS;
    return -1;
}

void platform_discard_typed_ahead_keys() {}

bool platform_broken_pipe_held()
{
    return false;
}

void platform_release_broken_pipe() {}
