// What the POSIX platform files share: how output files are opened, and the
// set of the one signal a closed pipe raises.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>

// Output files are opened for writing only, never through a link at the
// final name, and not inherited by programs the process starts.
constexpr int output_open_flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t output_file_mode = 0666;

inline sigset_t broken_pipe_set()
{
    sigset_t broken_pipe;
    sigemptyset(&broken_pipe);
    sigaddset(&broken_pipe, SIGPIPE);
    return broken_pipe;
}
