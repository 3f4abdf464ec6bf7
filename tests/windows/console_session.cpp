// A console session for the tool under test (see console_session.h).
#include "console_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "run_tool.h"

namespace veqtest {

namespace {

using Clock = std::chrono::steady_clock;

// How long a process that shows the close prompt must go on running to
// count as waiting: long enough for one that ends at once to be gone.
const auto prompt_wait = std::chrono::milliseconds(500);
const auto run_limit = std::chrono::seconds(60);

// Plain text from what a terminal was sent. Wine's console draws its
// screen with control sequences: spaces as "erase to the end of the line,
// then one column forward" (ESC [ K ESC [ 1 C), the cursor hidden and shown
// around each character; those sequences carry no text but the columns
// moved forward. Carriage returns go, so every line ends with "\n".
std::string plain_text(const std::string& sent)
{
    std::string text;
    for (size_t at = 0; at < sent.size(); ++at) {
        char character = sent[at];
        if (character == '\r')
            continue;
        if (character != '\x1b') {
            text += character;
            continue;
        }
        if (at + 1 < sent.size() && sent[at + 1] == ']') {
            // An operating system command (a window title), up to BEL or ST.
            size_t end = sent.find_first_of("\a\x1b", at + 2);
            at = end == std::string::npos ? sent.size() : (sent[end] == '\x1b' ? end + 1 : end);
            continue;
        }
        if (at + 1 >= sent.size() || sent[at + 1] != '[') {
            ++at; // a two-character sequence
            continue;
        }
        size_t end = at + 2;
        while (end < sent.size() && !(sent[end] >= '@' && sent[end] <= '~'))
            ++end;
        if (end < sent.size() && sent[end] == 'C') {
            std::string count = sent.substr(at + 2, end - at - 2);
            text.append(count.empty() ? 1 : static_cast<size_t>(atoi(count.c_str())), ' ');
        }
        at = end;
    }
    return text;
}

// Wine's console breaks a line that reaches its width (80 columns) onto the
// next; the program wrote one line.
std::string unwrapped(const std::string& text)
{
    const size_t console_width = 80;
    std::string joined;
    size_t line_start = 0;
    for (char character : text) {
        if (character == '\n' && joined.size() - line_start == console_width)
            continue;
        joined += character;
        if (character == '\n')
            line_start = joined.size();
    }
    return joined;
}

std::vector<std::string> command_of(const std::vector<std::string>& arguments,
                                    const ConsoleOptions& options)
{
    std::vector<std::string> command;
    const char* launcher = getenv("UNVEQ_TEST_LAUNCHER");
    if (launcher != nullptr && *launcher != '\0')
        command.push_back(launcher);
    if (options.packer) {
        command.push_back(packer_path());
    } else if (options.through_command_prompt && tool_is_windows()) {
        command.push_back("cmd");
        command.push_back("/c");
        command.push_back(tool_program_name());
    } else {
        command.push_back(tool_path());
    }
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// Reads what is there within `timeout`; false at the end of the output
// (every writer of the terminal gone).
bool read_some(int terminal, std::string& sent, std::chrono::milliseconds timeout)
{
    struct pollfd wanted = {terminal, POLLIN, 0};
    int ready = poll(&wanted, 1, static_cast<int>(timeout.count()));
    if (ready < 0)
        return errno == EINTR;
    if (ready == 0)
        return true;
    char chunk[4096];
    ssize_t got = read(terminal, chunk, sizeof chunk);
    if (got > 0) {
        sent.append(chunk, static_cast<size_t>(got));
        return true;
    }
    return got < 0 && errno == EINTR;
}

void type_line(int terminal, const std::string& line)
{
    std::string keys = line + "\r";
    if (write(terminal, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        throw std::runtime_error("cannot type into the terminal");
}

// In the child: `fd` becomes the descriptor `opened`.
bool redirect(int fd, int opened)
{
    if (opened < 0 || dup2(opened, fd) < 0)
        return false;
    close(opened);
    return true;
}

bool ended(pid_t pid, int* wait_status)
{
    return waitpid(pid, wait_status, WNOHANG) == pid;
}

} // namespace

ConsoleRun run_on_console(const std::vector<std::string>& arguments,
                          const ConsoleOptions& options)
{
    const std::vector<std::string> command = command_of(arguments, options);
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);

    // Raw from the start, as Wine's console puts it anyway: keys typed
    // before that would otherwise reach it translated ("\r" as "\n").
    struct termios raw_mode {};
    cfmakeraw(&raw_mode);
    int terminal = -1;
    pid_t pid = forkpty(&terminal, nullptr, &raw_mode, nullptr);
    if (pid < 0)
        throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0)
            _exit(126);
        if (!options.output_file.empty() &&
            !redirect(1, open(options.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666)))
            _exit(126);
        if (options.input_from_nothing && !redirect(0, open("/dev/null", O_RDONLY)))
            _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }

    ConsoleRun run;
    std::string sent;
    const std::string& question = options.question;
    size_t questions_answered = 0;
    bool enter_typed = false;
    int wait_status = 0;
    bool child_ended = false;
    const auto deadline = Clock::now() + run_limit;
    while (!child_ended) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            run.timed_out = true;
            waitpid(pid, &wait_status, 0);
            break;
        }
        bool open = read_some(terminal, sent, std::chrono::milliseconds(50));
        child_ended = ended(pid, &wait_status);
        if (child_ended || !open)
            break;
        std::string screen = unwrapped(plain_text(sent));
        size_t asked = 0;
        for (size_t at = screen.find(question); at != std::string::npos;
             at = screen.find(question, at + 1))
            ++asked;
        if (asked > questions_answered && questions_answered < options.answers.size()) {
            type_line(terminal, options.answers[questions_answered++]);
            continue;
        }
        if (!enter_typed && !options.close_prompt.empty() &&
            screen.find(options.close_prompt) != std::string::npos) {
            const auto shown = Clock::now();
            while (Clock::now() - shown < prompt_wait && !child_ended) {
                read_some(terminal, sent, std::chrono::milliseconds(50));
                child_ended = ended(pid, &wait_status);
            }
            run.waited_at_prompt = !child_ended;
            if (!child_ended)
                type_line(terminal, "");
            enter_typed = true;
        }
    }
    if (!child_ended && !run.timed_out)
        waitpid(pid, &wait_status, 0);
    // What is still on its way to the terminal; a helper of Wine's may
    // hold the terminal open after the program ended, so no end is awaited.
    for (;;) {
        const size_t before = sent.size();
        if (!read_some(terminal, sent, std::chrono::milliseconds(200)) || sent.size() == before)
            break;
    }
    close(terminal);
    run.screen = unwrapped(plain_text(sent));
    if (WIFEXITED(wait_status))
        run.status = WEXITSTATUS(wait_status);
    else if (WIFSIGNALED(wait_status))
        run.status = 128 + WTERMSIG(wait_status);
    return run;
}

} // namespace veqtest
