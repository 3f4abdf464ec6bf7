// Subprocess runner for end-to-end tests (see run_tool.h).
#include "run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace veqtest {

bool apply_child_limits(const ToolOptions& options)
{
    auto set_limit = [](int resource, long bytes) {
        struct rlimit limit = {static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
        return setrlimit(resource, &limit) == 0;
    };
    if (options.file_size_limit >= 0) {
        signal(SIGXFSZ, SIG_IGN);
        if (!set_limit(RLIMIT_FSIZE, options.file_size_limit))
            return false;
    }
    return options.address_space_limit < 0 || set_limit(RLIMIT_AS, options.address_space_limit);
}

std::vector<std::string> split_path_segments(const std::string& path)
{
    std::vector<std::string> segments(1);
    for (char character : path) {
        if (character == '/')
            segments.emplace_back();
        else
            segments.back() += character;
    }
    return segments;
}

std::string tool_path()
{
    return UNVEQ_TOOL_PATH;
}

namespace {

// Reads both pipes to their ends at once, so a child that fills one of them
// never blocks.
void drain(int out_fd, int err_fd, std::string& out, std::string& err)
{
    struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open_count = 2;
    char chunk[65536];
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("poll failed");
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                sinks[i]->append(chunk, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
}


// Resource limits take code in the child between fork and exec.
pid_t fork_child(const std::string& program, std::vector<char*>& argv, const ToolOptions& options,
                 const std::string& input_path, const int out_pipe[2], const int err_pipe[2])
{
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[0]);
        close(err_pipe[1]);
        if (options.close_input) {
            close(0);
        } else {
            int in = open(options.input ? input_path.c_str() : "/dev/null", O_RDONLY);
            if (in < 0)
                _exit(126);
            dup2(in, 0);
            if (in != 0)
                close(in);
        }
        if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0)
            _exit(126);
        if (!apply_child_limits(options))
            _exit(126);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// Everything else posix_spawn sets up by itself. It does not copy the
// parent's page tables as fork does, which for a test built with
// AddressSanitizer (a large shadow mapping) makes each run several
// milliseconds cheaper.
pid_t spawn_child(const std::string& program, std::vector<char*>& argv,
                  const ToolOptions& options, const std::string& input_path,
                  const int out_pipe[2], const int err_pipe[2])
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    if (options.close_input)
        posix_spawn_file_actions_addclose(&actions, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0,
                                         options.input ? input_path.c_str() : "/dev/null",
                                         O_RDONLY, 0);
    if (!options.working_directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.working_directory.c_str());
    pid_t pid = -1;
    int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + program + ": " + strerror(error));
    return pid;
}

pid_t start_child(const std::string& program, std::vector<char*>& argv,
                  const ToolOptions& options, const std::string& input_path,
                  const int out_pipe[2], const int err_pipe[2])
{
    if (options.file_size_limit >= 0 || options.address_space_limit >= 0)
        return fork_child(program, argv, options, input_path, out_pipe, err_pipe);
    return spawn_child(program, argv, options, input_path, out_pipe, err_pipe);
}

} // namespace

ToolRun run_tool(const std::vector<std::string>& arguments, const ToolOptions& options)
{
    // Standard input comes from a file, so the test never has to feed a pipe
    // while it also drains two.
    std::string input_path;
    if (options.input) {
        char pattern[] = "/tmp/unveq-input-XXXXXX";
        int fd = mkstemp(pattern);
        if (fd < 0)
            throw std::runtime_error("mkstemp failed");
        close(fd);
        input_path = pattern;
        write_file(input_path, *options.input);
    }

    // A pseudo-terminal's two ends take the places of the pipe's: the child
    // writes to the terminal end, the test reads from the other one.
    int out_pipe[2], err_pipe[2];
    if (options.output_on_terminal) {
        struct termios raw_mode {};
        cfmakeraw(&raw_mode);
        if (openpty(&out_pipe[0], &out_pipe[1], nullptr, &raw_mode, nullptr) != 0)
            throw std::runtime_error("openpty failed");
    } else if (pipe(out_pipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    if (pipe(err_pipe) != 0)
        throw std::runtime_error("pipe failed");

    std::string program = tool_path();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = start_child(program, argv, options, input_path, out_pipe, err_pipe);
    close(out_pipe[1]);
    close(err_pipe[1]);

    ToolRun run;
    drain(out_pipe[0], err_pipe[0], run.out, run.err);
    int wait_status = 0;
    struct rusage usage = {};
    while (wait4(pid, &wait_status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.peak_rss_kib = usage.ru_maxrss;
    if (WIFEXITED(wait_status))
        run.status = WEXITSTATUS(wait_status);
    else if (WIFSIGNALED(wait_status))
        run.status = 128 + WTERMSIG(wait_status);
    if (!input_path.empty())
        unlink(input_path.c_str());
    return run;
}

std::string after_banner(const std::string& out)
{
    size_t end = out.find("\n\n");
    return end == std::string::npos ? std::string() : out.substr(end + 2);
}

TempDir::TempDir()
{
    char pattern[] = "/tmp/unveq-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!stream)
        throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

bool file_exists(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

} // namespace veqtest
