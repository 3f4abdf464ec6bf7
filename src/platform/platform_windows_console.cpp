// Windows implementation of the console and the process (see
// platform_console.h).
#include "platform/platform_console.h"
#include "platform/platform_windows_shared.h"

#include <windows.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>

#include <string>
#include <vector>

using namespace windows_platform;

// The wide twin of the C runtime's argument parser, exported by msvcrt. It
// splits the command line by the same rules as the narrow argv, without
// the SHELL32 library CommandLineToArgvW would load.
struct _startupinfo {
    int newmode;
};
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment,
                              int expand_wildcards, _startupinfo* startup_info);

void platform_command_line(int* argc, char*** argv)
{
    int count = 0;
    wchar_t** wide = nullptr;
    wchar_t** environment = nullptr;
    _startupinfo startup_info = {0};
    // Wildcards are left to the tool (-f), never expanded here.
    if (__wgetmainargs(&count, &wide, &environment, 0, &startup_info) != 0 || wide == nullptr)
        return;
    for (int index = 0; index < count; ++index) {
        wide_arguments.emplace_back(wide[index]);
        ansi_arguments.push_back(to_ansi(wide[index]));
    }
    for (std::string& argument : ansi_arguments)
        argument_vector.push_back(&argument[0]);
    argument_vector.push_back(nullptr);
    *argc = count;
    *argv = argument_vector.data();
}

void platform_guard_standard_descriptors()
{
    // A process started without a standard handle may have the runtime's
    // descriptor of it free, and the runtime would hand the lowest free one
    // to the archive. NUL takes it first. Where the runtime keeps the
    // descriptor (with no handle behind it), the archive cannot take it
    // either, and the NUL opened is closed again.
    const DWORD standard_handles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int fd = 0; fd <= 2; ++fd) {
        HANDLE handle = GetStdHandle(standard_handles[fd]);
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
            continue;
        int opened = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (opened >= 0 && opened != fd)
            _close(opened);
    }
}

bool platform_output_is_terminal()
{
    // A console answers GetConsoleMode; a pipe, a file or NUL (which the
    // runtime's isatty takes for a terminal, being a character device) does
    // not.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool platform_console_is_own()
{
    // A Command Prompt, PowerShell or a script shares its console with the
    // programs it starts, so a console that holds this process alone was
    // made for it; two slots are enough to tell one process from more.
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) != 1)
        return false;
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0 &&
           GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

namespace {

// The environment variable that marks a run for a drop: set for the child
// only, which reads it and takes it out again, so that nothing it starts
// inherits it.
const wchar_t drop_run_variable[] = L"UNVEQ_RUN_FOR_A_DROP";

// One argument of a command line, quoted so that the C runtime's parser
// gives it back exactly: in double quotes, with a double quote escaped by a
// backslash and the backslashes before it, or before the closing quote,
// doubled.
std::wstring quoted_argument(const std::wstring& argument)
{
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t character : argument) {
        if (character == L'\\') {
            ++backslashes;
            continue;
        }
        if (character == L'"')
            backslashes = backslashes * 2 + 1;
        quoted.append(backslashes, L'\\');
        backslashes = 0;
        quoted += character;
    }
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

std::wstring own_program_path()
{
    std::wstring path(32768, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    path.resize(length);
    return path;
}

} // namespace

bool platform_run_is_for_a_drop()
{
    static const bool for_a_drop = [] {
        wchar_t value[2];
        bool marked = GetEnvironmentVariableW(drop_run_variable, value, 2) != 0;
        SetEnvironmentVariableW(drop_run_variable, nullptr);
        return marked;
    }();
    return for_a_drop;
}

int platform_run_for_a_drop(const std::vector<const char*>& arguments)
{
    const std::wstring program = own_program_path();
    if (program.empty()) {
        set_errno_from_last_error();
        return -1;
    }
    std::wstring command_line = quoted_argument(program);
    for (const char* argument : arguments)
        command_line += L" " + quoted_argument(wide_path(argument));
    // No handles are named: a console program started without them gets
    // the console's own, the window it is to run in.
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    SetEnvironmentVariableW(drop_run_variable, L"1");
    BOOL started = CreateProcessW(program.c_str(), &command_line[0], nullptr, nullptr, TRUE, 0,
                                  nullptr, nullptr, &startup, &process);
    DWORD error = GetLastError();
    SetEnvironmentVariableW(drop_run_variable, nullptr);
    if (!started) {
        errno = errno_for(error);
        return -1;
    }
    CloseHandle(process.hThread);
    DWORD status = 1;
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    // A process ended by an exception has the exception's code, above the
    // int range; it still counts as a run that failed.
    return static_cast<int>(std::min<DWORD>(status, 0x7FFFFFFF));
}

void platform_discard_typed_ahead_keys()
{
    DWORD mode = 0;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (!GetConsoleMode(input, &mode))
        return;
    FlushConsoleInputBuffer(input);
}

// Windows has no broken-pipe signal: a write to a closed pipe fails and is
// reported as any failed write, so there is never one held.
bool platform_broken_pipe_held()
{
    return false;
}

void platform_release_broken_pipe() {}
