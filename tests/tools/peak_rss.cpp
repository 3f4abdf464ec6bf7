// peak_rss REPORT PROGRAM [ARGUMENT...]: runs PROGRAM with the arguments and
// this process's standard input, output and error, writes the program's
// peak resident size in KiB into the file REPORT, and ends as the program
// ended.
//
// A child's peak resident size counts the pages of the process it was
// forked from, as they were until it started the program: a test that
// forks the tool itself measures its own pages (tens of MiB) as the tool's.
// This small process forks the program instead, so that the figure is the
// program's own and a few hundred KiB.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

int main(int argc, char** argv)
{
    if (argc < 3) {
        fputs("usage: peak_rss REPORT PROGRAM [ARGUMENT...]\n", stderr);
        return 126;
    }
    pid_t pid = fork();
    if (pid < 0)
        return 126;
    if (pid == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            return 126;
    }
    FILE* report = fopen(argv[1], "w");
    if (report == nullptr || fprintf(report, "%ld\n", usage.ru_maxrss) < 0 || fclose(report) != 0)
        return 126;
    if (WIFSIGNALED(status)) {
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 126;
}
