// Forked-child runner for in-process tests (see child_process.h).
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace outputtest {

namespace {

// Points descriptor `target` at `path`; false on failure.
bool redirect(int target, const char* path, int flags)
{
    int fd = open(path, flags, 0600);
    if (fd < 0)
        return false;
    bool moved = dup2(fd, target) == target;
    // open can return `target` itself when that descriptor was closed; dup2 then changes nothing,
    // and closing fd would undo the redirection.
    if (fd != target)
        close(fd);
    return moved;
}

// Everything of the child before `body`; exits with 126 when the setup fails.
void set_up_child(const veqtest::ToolOptions& options, const std::string& input_path,
                  const std::string& out_path, const std::string& err_path)
{
    const int capture_flags = O_WRONLY | O_CREAT | O_TRUNC;
    if (!redirect(1, out_path.c_str(), capture_flags) ||
        !redirect(2, err_path.c_str(), capture_flags))
        _exit(126);
    if (options.close_input) {
        close(0);
    } else if (!redirect(0, options.input ? input_path.c_str() : "/dev/null", O_RDONLY)) {
        _exit(126);
    }
    // The fork copied the state of the parent's stdin, so an end-of-file or error flag set there
    // could otherwise carry over to the new input.
    clearerr(stdin);
    if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0)
        _exit(126);
    if (!veqtest::apply_child_limits(options))
        _exit(126);
}

} // namespace

veqtest::ToolRun run_in_child(const std::function<void()>& body,
                              const veqtest::ToolOptions& options)
{
    veqtest::TempDir capture;
    const std::string input_path = capture / "input";
    const std::string out_path = capture / "out";
    const std::string err_path = capture / "err";
    if (options.input)
        veqtest::write_file(input_path, *options.input);

    // Whatever the test program has buffered must not be written a second
    // time by the child.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        set_up_child(options, input_path, out_path, err_path);
        try {
            body();
        } catch (...) {
            // An exception must not unwind into the child's copy of the test program, which could
            // then go on running tests.
            _exit(125);
        }
        // _exit skips the stdio flush along with the test program's exit handlers, so what `body`
        // printed has to be flushed first.
        fflush(nullptr);
        _exit(0);
    }

    int wait_status = 0;
    // A signal handled in the parent can interrupt the wait; only that failure, EINTR, is retried.
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    veqtest::ToolRun run;
    // A child killed by a signal reports 128 plus its number: one ended by alarm() dies of
    // SIGALRM, 14 on Linux, and gives 142.
    if (WIFEXITED(wait_status))
        run.status = WEXITSTATUS(wait_status);
    else if (WIFSIGNALED(wait_status))
        run.status = 128 + WTERMSIG(wait_status);
    run.out = veqtest::read_file(out_path);
    run.err = veqtest::read_file(err_path);
    return run;
}

} // namespace outputtest
