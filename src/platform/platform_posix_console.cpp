// POSIX implementation of the console and the process (see
// platform_console.h).
#include "platform/platform_console.h"
#include "platform/platform_posix_shared.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <vector>

void platform_command_line(int* argc, char*** argv)
{
    // POSIX arguments are bytes, taken as they are.
    (void)argc;
    (void)argv;
}

void platform_guard_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open() returns the lowest free descriptor, which is this one.
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd)
            close(opened);
    }
}

bool platform_output_is_terminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

bool platform_console_is_own()
{
    return false;
}

bool platform_run_is_for_a_drop()
{
    return false;
}

int platform_run_for_a_drop(const std::vector<const char*>& arguments)
{
    // No window is ever the program's own here, so nothing is dropped.
    (void)arguments;
    errno = ENOSYS;
    return -1;
}

void platform_discard_typed_ahead_keys() {}

bool platform_broken_pipe_held()
{
    sigset_t pending;
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

void platform_release_broken_pipe()
{
    // Unblocking delivers a pending signal before pthread_sigmask returns,
    // with its default action: the process ends as it would have at the
    // failed write. Without one pending nothing happens.
    sigset_t broken_pipe = broken_pipe_set();
    pthread_sigmask(SIG_UNBLOCK, &broken_pipe, nullptr);
}
