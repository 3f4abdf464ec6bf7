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
#include <chrono>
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

namespace {

std::string environment_value(const char* name)
{
    const char* value = getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

} // namespace

std::string tool_path()
{
    std::string chosen = environment_value("UNVEQ_TEST_TOOL");
    return chosen.empty() ? UNVEQ_TOOL_PATH : chosen;
}

bool tool_is_windows()
{
    const std::string path = tool_path();
    const std::string suffix = ".exe";
    return path.size() >= suffix.size() &&
           path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string tool_program_name()
{
    std::string path = tool_path();
    if (!tool_is_windows())
        return path;
    for (char& character : path) {
        if (character == '/')
            character = '\\';
    }
    return "Z:" + path;
}

namespace {

// Reads both pipes to their ends at once, so a child that fills one of them
// never blocks. With a time limit (seconds, 0: none) it gives up when the
// pipes are still open after that long and returns false.
bool drain(int out_fd, int err_fd, std::string& out, std::string& err, int time_limit_seconds)
{
    using clock = std::chrono::steady_clock;
    const clock::time_point deadline = clock::now() + std::chrono::seconds(time_limit_seconds);
    struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open_count = 2;
    char chunk[65536];
    while (open_count > 0) {
        int wait_ms = -1;
        if (time_limit_seconds > 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
            if (left.count() <= 0)
                break;
            wait_ms = static_cast<int>(left.count());
        }
        if (poll(fds, 2, wait_ms) < 0) {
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
    for (struct pollfd& fd : fds) {
        if (fd.fd >= 0)
            close(fd.fd);
    }
    return open_count == 0;
}

// The test's own environment, with the options' settings in place of any
// of the same name, as exec wants it.
std::vector<char*> child_environment(const ToolOptions& options)
{
    auto set_by_options = [&](const char* setting) {
        for (const std::string& own : options.environment) {
            size_t name_end = own.find('=');
            if (std::strncmp(setting, own.c_str(), name_end + 1) == 0)
                return true;
        }
        return false;
    };
    std::vector<char*> environment;
    for (char** setting = environ; *setting != nullptr; ++setting) {
        if (!set_by_options(*setting))
            environment.push_back(*setting);
    }
    for (const std::string& setting : options.environment)
        environment.push_back(const_cast<char*>(setting.c_str()));
    environment.push_back(nullptr);
    return environment;
}

// Resource limits take code in the child between fork and exec. `input_fd`
// becomes standard input (-1: none, it is closed).
pid_t fork_child(const std::vector<char*>& argv, const ToolOptions& options, int input_fd,
                 const int out_pipe[2], const int err_pipe[2])
{
    std::vector<char*> environment = child_environment(options);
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
        if (input_fd < 0) {
            close(0);
        } else {
            dup2(input_fd, 0);
            if (input_fd != 0)
                close(input_fd);
        }
        if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0)
            _exit(126);
        if (!apply_child_limits(options))
            _exit(126);
        execve(argv[0], argv.data(), environment.data());
        _exit(127);
    }
    return pid;
}

// Everything else posix_spawn sets up by itself. It does not copy the
// parent's page tables as fork does, which for a test built with
// AddressSanitizer (a large shadow mapping) makes each run several
// milliseconds cheaper.
pid_t spawn_child(const std::vector<char*>& argv, const ToolOptions& options, int input_fd,
                  const int out_pipe[2], const int err_pipe[2])
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    if (input_fd < 0) {
        posix_spawn_file_actions_addclose(&actions, 0);
    } else {
        posix_spawn_file_actions_adddup2(&actions, input_fd, 0);
        if (input_fd != 0)
            posix_spawn_file_actions_addclose(&actions, input_fd);
    }
    if (!options.working_directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.working_directory.c_str());
    pid_t pid = -1;
    std::vector<char*> environment = child_environment(options);
    int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error(std::string("cannot start ") + argv[0] + ": " + strerror(error));
    return pid;
}

pid_t start_child(const std::vector<char*>& argv, const ToolOptions& options, int input_fd,
                  const int out_pipe[2], const int err_pipe[2])
{
    if (options.file_size_limit >= 0 || options.address_space_limit >= 0)
        return fork_child(argv, options, input_fd, out_pipe, err_pipe);
    return spawn_child(argv, options, input_fd, out_pipe, err_pipe);
}

// Makes an empty file in the scratch folder from a mkstemp name pattern
// ("unveq-input-XXXXXX") and returns its path.
std::string new_temp_file(const std::string& name_pattern)
{
    std::string pattern = scratch_folder() + "/" + name_pattern;
    int fd = mkstemp(&pattern[0]);
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    close(fd);
    return pattern;
}

// Standard input for the child: /dev/null, a file holding the input (so
// the test never has to feed a pipe while it also drains two), or a pipe
// already holding it, its writing end closed. -1 when the input is to be
// closed. `input_path` receives the name of a file to remove afterwards.
// Opened close-on-exec, so that no other child inherits it.
int open_child_input_fd(const ToolOptions& options, std::string& input_path)
{
    if (options.close_input)
        return -1;
    if (!options.input)
        return open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (options.input_through_pipe) {
        int input_pipe[2];
        if (pipe2(input_pipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        // A pipe holds 64 KiB, so this write never waits for a reader.
        const std::string& input = *options.input;
        if (input.size() > 65536 ||
            write(input_pipe[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
            throw std::runtime_error("cannot fill the input pipe");
        close(input_pipe[1]);
        return input_pipe[0];
    }
    input_path = new_temp_file("unveq-input-XXXXXX");
    write_file(input_path, *options.input);
    return open(input_path.c_str(), O_RDONLY | O_CLOEXEC);
}

// open_child_input_fd, for a child: a descriptor that already is 0 (the
// tests' own standard input was closed) is not moved by dup2 and so must
// not be closed on exec.
int open_child_input(const ToolOptions& options, std::string& input_path)
{
    int fd = open_child_input_fd(options, input_path);
    if (fd == 0)
        fcntl(fd, F_SETFD, 0);
    return fd;
}

// Windows consoles end lines with "\r\n"; the expectations are written with
// "\n".
void read_line_ends_as_newlines(std::string& text)
{
    std::string::size_type kept = 0;
    for (std::string::size_type at = 0; at < text.size(); ++at) {
        if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n')
            continue;
        text[kept++] = text[at];
    }
    text.resize(kept);
}

// One start of the program: `argv` with the input, pipes and limits the
// options ask for.
ToolRun run_once(const std::vector<char*>& argv, const ToolOptions& options)
{
    std::string input_path;
    int input_fd = open_child_input(options, input_path);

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

    pid_t pid = start_child(argv, options, input_fd, out_pipe, err_pipe);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (input_fd >= 0)
        close(input_fd);

    ToolRun run;
    if (!drain(out_pipe[0], err_pipe[0], run.out, run.err, options.time_limit_seconds)) {
        run.timed_out = true;
        kill(pid, SIGKILL);
    }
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

// Debian's Wine comes without its preloader, which reserves the addresses
// Wine needs before anything else is mapped. Now and then (about one start
// in two thousand) the system has put something there, and Wine gives up
// with status 1 before the program runs: nothing at all is printed, not even
// the banner the tool always writes first. Such a start is made again; a
// program that really ends so fails every time.
bool launcher_did_not_start(const ToolRun& run)
{
    return run.status == 1 && run.out.empty() && run.err.empty();
}

} // namespace

namespace {

ToolRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                    const ToolOptions& options)
{
    std::string launcher = environment_value("UNVEQ_TEST_LAUNCHER");
    std::vector<char*> argv;
    std::string peak_program = UNVEQ_PEAK_RSS_PATH;
    std::string peak_report;
    if (options.tool_peak_alone) {
        peak_report = new_temp_file("unveq-peak-XXXXXX");
        argv.push_back(const_cast<char*>(peak_program.c_str()));
        argv.push_back(const_cast<char*>(peak_report.c_str()));
    }
    if (!launcher.empty())
        argv.push_back(const_cast<char*>(launcher.c_str()));
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    ToolRun run = run_once(argv, options);
    for (int retry = 0; retry < 3 && !launcher.empty() && launcher_did_not_start(run); ++retry)
        run = run_once(argv, options);
    if (options.tool_peak_alone) {
        run.peak_rss_kib = std::atol(read_file(peak_report).c_str());
        unlink(peak_report.c_str());
    }
    if (tool_is_windows() && !options.keep_line_ends) {
        read_line_ends_as_newlines(run.out);
        read_line_ends_as_newlines(run.err);
    }
    return run;
}

} // namespace

ToolRun run_tool(const std::vector<std::string>& arguments, const ToolOptions& options)
{
    return run_program(tool_path(), arguments, options);
}

std::string packer_path()
{
    std::string chosen = environment_value("UNVEQ_TEST_PACKER");
    return chosen.empty() ? UNVEQ_PACKER_PATH : chosen;
}

ToolRun run_packer(const std::vector<std::string>& arguments, const ToolOptions& options)
{
    return run_program(packer_path(), arguments, options);
}

std::string after_banner(const std::string& out)
{
    size_t end = out.find("\n\n");
    return end == std::string::npos ? std::string() : out.substr(end + 2);
}

std::string scratch_folder()
{
    const char* chosen = getenv("TMPDIR");
    return chosen != nullptr && chosen[0] != '\0' ? chosen : "/tmp";
}

TempDir::TempDir()
{
    std::string pattern = scratch_folder() + "/unveq-test-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr)
        throw std::runtime_error("mkdtemp failed in " + scratch_folder());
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
