// Windows implementation of the platform layer (see platform.h).
//
// Names. Entry names are bytes in the ANSI code page, as the narrow Windows
// calls take them; command-line paths come from the wide command line and
// may hold any Unicode character. Every path is handed to the system through
// the wide calls, in the "\\?\" form of its absolute path: that form lifts
// the limit of 260 characters on every Windows version and needs neither the
// long-path manifest nor the system setting an administrator must switch on
// for it. It also turns off the system's reinterpretation of names (trailing
// dots and spaces dropped, device names such as CON), which the name
// rewriting has already made harmless, so the file created is the one named.
// A "\\?\" path is taken literally, so it is built here from the output
// folder and the relative path, with "/" turned into "\" and repeated
// separators collapsed, as the ordinary path rules would do.
//
// Output folder. The current directory of a Windows process is limited to
// 260 characters, so the folder of -d is not made the process's current
// directory: its absolute path is kept here, and relative output paths are
// taken from it.
//
// Errors. The Windows error codes are mapped to errno values, so that the
// front end's perror-style messages give the system's reason as on POSIX.
//
// Descriptors. An output file, a temporary file and the archive's second
// handle (for reads at an offset) are Windows handles; the int the
// interface passes around is the handle's value, which 64-bit Windows keeps
// within 32 bits (HandleToLong and LongToHandle are the documented
// conversions). They are never C runtime descriptors.
//
// Temporary files have a hidden name from the start (Windows has no unnamed
// files) and are placed by a rename; copies between files go through a
// buffer, as Windows copies only whole files itself. See the section on
// temporary files below.
#include "platform/platform.h"
#include "platform/folder_beside.h"
#include "platform/hidden_names.h"

#include <windows.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

// The wide twin of the C runtime's argument parser, exported by msvcrt. It
// splits the command line by the same rules as the narrow argv, without
// the SHELL32 library CommandLineToArgvW would load.
struct _startupinfo {
    int newmode;
};
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment,
                              int expand_wildcards, _startupinfo* startup_info);

namespace {

// The errno value closest to a Windows error, for perror's text.
int errno_for(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
    case ERROR_NO_MORE_FILES:
        return ENOENT;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_DRIVE_LOCKED:
        return EACCES;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
        return EFBIG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NOT_ENOUGH_QUOTA:
        return ENOMEM;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        return EPIPE;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_FUNCTION:
        return EINVAL;
    default:
        return EIO;
    }
}

void set_errno_from_last_error()
{
    errno = errno_for(GetLastError());
}

std::wstring from_code_page(UINT code_page, const char* text)
{
    int length = MultiByteToWideChar(code_page, 0, text, -1, nullptr, 0);
    if (length <= 0)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(code_page, 0, text, -1, &wide[0], length);
    wide.resize(static_cast<size_t>(length) - 1);
    return wide;
}

// The form of a wide text in `code_page`. Characters without one become
// "?": best-fit mapping is off, since it could turn a lookalike into a
// quote, a separator or a letter of an option.
std::string to_code_page(UINT code_page, const wchar_t* wide)
{
    // UTF-8 (also as the ANSI code page, which Windows 10 and later can be
    // set up to use) holds every character and takes no flags.
    DWORD flags = code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* fallback = code_page == CP_UTF8 ? nullptr : "?";
    int length = WideCharToMultiByte(code_page, flags, wide, -1, nullptr, 0, fallback, nullptr);
    if (length <= 0)
        return std::string();
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(code_page, flags, wide, -1, &narrow[0], length, fallback, nullptr);
    narrow.resize(static_cast<size_t>(length) - 1);
    return narrow;
}

// The ANSI form of a wide argument.
std::string to_ansi(const wchar_t* wide)
{
    return to_code_page(GetACP(), wide);
}

// The arguments of platform_command_line, both forms.
std::vector<std::wstring> wide_arguments;
std::vector<std::string> ansi_arguments;
std::vector<char*> argument_vector;

// The folder beside the archive (platform_folder_beside_archive), both
// forms, once it is asked for. Never destroyed: output paths are still
// formed while the process exits, by the run's cleanup and by workers that
// have not stopped yet.
struct FolderBeside {
    std::wstring wide;
    std::string ansi;
};
FolderBeside* folder_beside = nullptr;

// The wide form of an output path: that of the folder beside the archive,
// or the ANSI bytes converted.
std::wstring wide_output_path(const char* path)
{
    if (folder_beside != nullptr && path == folder_beside->ansi.c_str())
        return folder_beside->wide;
    return from_code_page(CP_ACP, path);
}

// The wide form of a path: the wide original of a command-line argument, or
// as wide_output_path. Only for the front end's calls, made before any other
// thread starts or the process exits.
std::wstring wide_path(const char* path)
{
    for (size_t index = 0; index < ansi_arguments.size(); ++index) {
        if (argument_vector[index] == path)
            return wide_arguments[index];
    }
    return wide_output_path(path);
}

bool is_separator(wchar_t character)
{
    return character == L'\\' || character == L'/';
}

bool starts_with(const std::wstring& text, const wchar_t* prefix)
{
    return text.compare(0, wcslen(prefix), prefix) == 0;
}

bool is_absolute(const std::wstring& path)
{
    return (!path.empty() && is_separator(path[0])) || (path.size() >= 2 && path[1] == L':');
}

// The "\\?\" form of any path, resolved by the system's ordinary rules
// against the process's current directory. Paths already in a namespace
// form ("\\?\", "\\.\") are taken as they are.
std::wstring long_form(const std::wstring& path)
{
    if (starts_with(path, L"\\\\?\\") || starts_with(path, L"\\\\.\\"))
        return path;
    DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0)
        return path;
    std::wstring full(length, L'\0');
    length = GetFullPathNameW(path.c_str(), length, &full[0], nullptr);
    full.resize(length);
    if (starts_with(full, L"\\\\?\\") || starts_with(full, L"\\\\.\\"))
        return full;
    if (starts_with(full, L"\\\\"))
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// The folder relative output paths are taken from, in "\\?\" form: the one
// platform_change_directory chose, or else the current directory when the
// first output path was formed.
std::wstring chosen_output_folder;

const std::wstring& output_folder()
{
    // Never destroyed: the run's cleanup at exit still forms output paths
    // (to take back what was written ahead), and a static made after that
    // cleanup was registered would be destroyed before it runs.
    static const std::wstring& starting_folder = *new std::wstring(long_form(L"."));
    return chosen_output_folder.empty() ? starting_folder : chosen_output_folder;
}

// Appends `relative` to `folder` with one "\" between segments: "/" and
// runs of separators become a single "\", and a trailing one is dropped.
std::wstring joined_path(const std::wstring& folder, const std::wstring& relative)
{
    std::wstring path = folder;
    while (!path.empty() && is_separator(path.back()))
        path.pop_back();
    bool separator_pending = true;
    for (wchar_t character : relative) {
        if (is_separator(character)) {
            separator_pending = true;
            continue;
        }
        if (separator_pending)
            path += L'\\';
        separator_pending = false;
        path += character;
    }
    return path;
}

// The "\\?\" path the system is given for an output path (ANSI bytes,
// normally relative to the output folder).
std::wstring output_path(const char* path)
{
    std::wstring wide = wide_output_path(path);
    // An empty path names nothing, as on POSIX (not the output folder).
    if (wide.empty())
        return wide;
    if (is_absolute(wide))
        return long_form(wide);
    return joined_path(output_folder(), wide);
}

int descriptor_of(HANDLE handle)
{
    return static_cast<int>(HandleToLong(handle));
}

HANDLE handle_of(int fd)
{
    return LongToHandle(fd);
}

// The handle of the stream's own descriptor (INVALID_HANDLE_VALUE if none).
HANDLE stream_handle_of(FILE* file)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
}

// Opens an output file for writing; without following a link at the final
// path unless `follow_reparse_point`. -1 with errno set.
int open_output(const std::wstring& path, DWORD disposition, bool follow_reparse_point = false)
{
    DWORD flags = FILE_ATTRIBUTE_NORMAL | (follow_reparse_point ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                disposition, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
        return -1;
    }
    return descriptor_of(handle);
}

// What is at a path, looked at without following a link.
struct ExistingEntry {
    bool exists;
    DWORD attributes;
    DWORD reparse_tag; // for a reparse point
    DWORD link_count;  // names of a file

    // What the attributes say, for an entry that exists.
    bool is_folder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    bool is_reparse_point() const { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
    // Links (symbolic links, junctions) are the reparse points the system
    // calls name surrogates; any other reparse point (a file whose data a
    // driver provides, such as a cloud placeholder) is a file like any other.
    bool is_link() const { return is_reparse_point() && IsReparseTagNameSurrogate(reparse_tag); }
    bool is_hard_linked() const { return !is_folder() && link_count > 1; }
};

// Opens what is at `path` for its attributes only, without following a link
// at the path: an open for them is not refused by other programs' sharing
// modes. Folders open only with backup semantics.
HANDLE open_for_attributes(const std::wstring& path)
{
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                       nullptr);
}

ExistingEntry look_at(const std::wstring& path)
{
    ExistingEntry entry = {false, 0, 0, 0};
    HANDLE handle = open_for_attributes(path);
    if (handle == INVALID_HANDLE_VALUE) {
        entry.attributes = GetFileAttributesW(path.c_str());
        entry.exists = entry.attributes != INVALID_FILE_ATTRIBUTES;
        return entry;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileInformationByHandle(handle, &information)) {
        entry.exists = true;
        entry.attributes = information.dwFileAttributes;
        entry.link_count = information.nNumberOfLinks;
    }
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (entry.is_reparse_point() &&
        GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag))
        entry.reparse_tag = tag.ReparseTag;
    CloseHandle(handle);
    return entry;
}

bool ends_in_separator(const char* path)
{
    size_t length = strlen(path);
    return length > 0 && (path[length - 1] == '\\' || path[length - 1] == '/');
}

// POSIX reads a path that ends in a separator as a folder's, and the writer
// relies on it: such a path never names a file. The "\\?\" form drops a
// trailing separator (joined_path), which would make or find a file at the
// folder's name ("dir\" would write the file "dir"), so the calls that make,
// open or replace a file refuse such a path as POSIX does: with EISDIR once
// the folders on the way to its last name exist (whatever is at that name),
// and otherwise as a path not found, as for any other path whose folders are
// missing or files; platform_path_exists finds only a folder there. 0 for
// any other path.
int folder_path_error(const char* path)
{
    if (!ends_in_separator(path))
        return 0;
    std::string way(path);
    while (!way.empty() && is_separator(static_cast<wchar_t>(way.back())))
        way.pop_back();
    size_t separator = way.find_last_of("\\/");
    if (separator == std::string::npos)
        return EISDIR;
    way.resize(separator);
    ExistingEntry folder = look_at(output_path(way.c_str()));
    return folder.exists && folder.is_folder() ? EISDIR : ENOENT;
}

int fail_with(int error_number)
{
    errno = error_number;
    return -1;
}

// A second handle on each open archive, for positioned reads: a positioned
// ReadFile on a synchronous handle moves that handle's file position, which
// the stream's buffered reading relies on, so the stream's own handle is
// not used for them. INVALID_HANDLE_VALUE when none can be opened.
struct PositionedReader {
    FILE* file;
    HANDLE handle;
};
std::vector<PositionedReader> positioned_readers;
std::mutex positioned_readers_lock;

HANDLE positioned_read_handle(FILE* file)
{
    std::lock_guard<std::mutex> hold(positioned_readers_lock);
    for (const PositionedReader& reader : positioned_readers) {
        if (reader.file == file)
            return reader.handle;
    }
    HANDLE stream_handle = stream_handle_of(file);
    HANDLE handle = ReOpenFile(stream_handle, GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (handle == INVALID_HANDLE_VALUE)
        return INVALID_HANDLE_VALUE;
    positioned_readers.push_back({file, handle});
    return handle;
}

} // namespace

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

FILE* platform_open_archive(const char* path)
{
    return _wfopen(long_form(wide_path(path)).c_str(), L"rb");
}

int64_t platform_tell64(FILE* file)
{
    return _ftelli64(file);
}

int platform_seek64(FILE* file, int64_t offset, int origin)
{
    return _fseeki64(file, offset, origin);
}

void* platform_allocate_buffer(size_t size)
{
    return malloc(size);
}

bool platform_make_directory(const char* path)
{
    if (!CreateDirectoryW(output_path(path).c_str(), nullptr)) {
        set_errno_from_last_error();
        return false;
    }
    return true;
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

bool platform_is_folder(const char* path)
{
    DWORD attributes = GetFileAttributesW(long_form(wide_path(path)).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

const char* platform_folder_beside_archive(const char* archive_path)
{
    if (folder_beside == nullptr)
        folder_beside = new FolderBeside;
    folder_beside->wide = folder_beside_archive<wchar_t>(wide_path(archive_path), L"\\/:");
    folder_beside->ansi = to_ansi(folder_beside->wide.c_str());
    return folder_beside->ansi.c_str();
}

int platform_change_directory(const char* path)
{
    std::wstring folder = long_form(wide_path(path));
    DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        set_errno_from_last_error();
        return -1;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        errno = ENOTDIR;
        return -1;
    }
    chosen_output_folder = folder;
    return 0;
}

std::string platform_name_key(const std::string& name)
{
    std::wstring wide = from_code_page(CP_ACP, name.c_str());
    if (!wide.empty()) {
        int length = static_cast<int>(wide.size());
        std::wstring upper(wide.size(), L'\0');
        if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(), length,
                          &upper[0], length, nullptr, nullptr, 0) == length)
            wide = upper;
    }
    return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
}

int platform_name_error(const std::string& segment)
{
    // A name of the file system holds at most 255 UTF-16 units; a longer one
    // is an invalid name, which is reported as a path not found.
    return from_code_page(CP_ACP, segment.c_str()).size() > 255 ? ENOENT : 0;
}

bool platform_path_exists(const char* path)
{
    if (ends_in_separator(path)) {
        ExistingEntry existing = look_at(output_path(path));
        return existing.exists && existing.is_folder();
    }
    // The attributes are those of a link itself, not of its target.
    return GetFileAttributesW(output_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

int64_t platform_file_size(FILE* file)
{
    return _filelengthi64(_fileno(file));
}

namespace {

// The position `position` in the form a read or write at an offset takes.
OVERLAPPED overlapped_at(uint64_t position)
{
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    return at;
}

// Reads up to `length` bytes at `offset` through `handle`; the count read.
uint32_t read_at(HANDLE handle, uint64_t offset, uint8_t* destination, uint32_t length)
{
    uint32_t done = 0;
    while (done < length) {
        OVERLAPPED at = overlapped_at(offset + done);
        DWORD got = 0;
        if (!ReadFile(handle, destination + done, length - done, &got, &at) || got == 0)
            break;
        done += got;
    }
    return done;
}

} // namespace

uint32_t platform_read_at(FILE* file, uint64_t offset, void* buffer, uint32_t length)
{
    uint8_t* destination = static_cast<uint8_t*>(buffer);
    HANDLE handle = positioned_read_handle(file);
    if (handle != INVALID_HANDLE_VALUE)
        return read_at(handle, offset, destination, length);
    // No second handle (a file system that cannot reopen one): the stream's
    // own, with its file position put back afterwards.
    HANDLE stream_handle = stream_handle_of(file);
    LARGE_INTEGER zero = {};
    LARGE_INTEGER position;
    if (!SetFilePointerEx(stream_handle, zero, &position, FILE_CURRENT))
        return 0;
    uint32_t done = read_at(stream_handle, offset, destination, length);
    if (!SetFilePointerEx(stream_handle, position, nullptr, FILE_BEGIN))
        return 0;
    return done;
}

int platform_create_output(const char* path)
{
    if (int error_number = folder_path_error(path))
        return fail_with(error_number);
    return open_output(output_path(path), CREATE_NEW);
}

int platform_replace_output(const char* path)
{
    // A symbolic link or junction at the final path would make the write land
    // elsewhere, and a hard-linked file would change under its other names:
    // remove either, so the write creates a fresh file in its place. Any other
    // reparse point is opened as the file it is. A folder is reported as such
    // rather than as a refused access.
    if (int error_number = folder_path_error(path))
        return fail_with(error_number);
    std::wstring wide = output_path(path);
    ExistingEntry existing = look_at(wide);
    bool follow_reparse_point = false;
    if (existing.exists) {
        if (existing.is_link() || existing.is_hard_linked()) {
            BOOL removed = existing.is_link() && existing.is_folder()
                               ? RemoveDirectoryW(wide.c_str())
                               : DeleteFileW(wide.c_str());
            if (!removed) {
                set_errno_from_last_error();
                return -1;
            }
        } else if (existing.is_folder()) {
            errno = EISDIR;
            return -1;
        } else {
            follow_reparse_point = existing.is_reparse_point();
        }
    }
    // Opened and then cut to length rather than created anew: CREATE_ALWAYS
    // refuses an existing hidden or system file, which the user has just
    // allowed to be replaced.
    int fd = open_output(wide, OPEN_ALWAYS, follow_reparse_point);
    if (fd >= 0 && !SetEndOfFile(handle_of(fd))) {
        set_errno_from_last_error();
        CloseHandle(handle_of(fd));
        return -1;
    }
    return fd;
}

bool platform_write_all(int fd, const uint8_t* data, uint32_t length)
{
    uint32_t done = 0;
    while (done < length) {
        DWORD written = 0;
        if (!WriteFile(handle_of(fd), data + done, length - done, &written, nullptr)) {
            set_errno_from_last_error();
            return false;
        }
        if (written == 0) {
            errno = EIO;
            return false;
        }
        done += written;
    }
    return true;
}

int platform_close(int fd)
{
    if (!CloseHandle(handle_of(fd))) {
        set_errno_from_last_error();
        return -1;
    }
    return 0;
}

int platform_file_descriptor(FILE* file)
{
    // The second handle of the archive, so that reads at an offset through
    // this descriptor never move the stream's position; the stream's own
    // where none can be opened (platform_copy_range puts its position back).
    HANDLE handle = positioned_read_handle(file);
    if (handle == INVALID_HANDLE_VALUE)
        handle = stream_handle_of(file);
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    return descriptor_of(handle);
}

int platform_remove_file(const char* path)
{
    if (!DeleteFileW(output_path(path).c_str())) {
        set_errno_from_last_error();
        return -1;
    }
    return 0;
}

int platform_probe_overwrite(const char* path)
{
    if (int error_number = folder_path_error(path))
        return fail_with(error_number);
    std::wstring wide = output_path(path);
    ExistingEntry existing = look_at(wide);
    if (!existing.exists)
        return 0;
    // Links (to files or folders) and hard-linked files are replaced, never
    // written through, as platform_replace_output does.
    if (existing.is_link() || existing.is_hard_linked())
        return 0;
    if (existing.is_folder()) {
        errno = EISDIR;
        return -1;
    }
    // The open the writer would make, without cutting the file: a
    // read-only file, or one another program holds without sharing it for
    // writing, is refused here as it would be there.
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING,
                                existing.is_reparse_point() ? 0 : FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
        return -1;
    }
    CloseHandle(handle);
    return 0;
}

// Temporary files. Windows has no unnamed files, so each one gets a hidden
// name in its folder from the start: ".unveq-" and random characters, and
// the hidden attribute too, since Explorer and dir show dot names. It is
// also marked temporary, which asks the system to keep its data in the
// cache rather than hurry it to disk, as it may well be discarded. Both
// attributes are taken off when the file is placed, so the file a user
// finds is an ordinary one.
//
// The file is opened sharing deletion, which lets it be renamed into place
// and removed by name while this handle stays open. Placing is a rename
// (MoveFileExW, without MOVEFILE_COPY_ALLOWED, so another volume fails as
// EXDEV instead of being copied behind the writer's back): without
// MOVEFILE_REPLACE_EXISTING it fails when anything is at the name, with it
// the name shows the old file or the new one, never a part. The hidden path
// is kept in UTF-8, the full "\\?\" path the system was given, so the
// removal at exit needs no output folder.

namespace {

constexpr DWORD temporary_attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY;
// What a new output file gets from the system.
constexpr DWORD placed_attributes = FILE_ATTRIBUTE_ARCHIVE;

// The "\\?\" path of an output folder: "." is the output folder itself (a
// "\\?\" path would take a "." segment literally).
std::wstring folder_path(const char* folder)
{
    if (folder[0] == '.' && folder[1] == '\0')
        return output_folder();
    return output_path(folder);
}

bool set_attributes(HANDLE handle, DWORD attributes)
{
    // Zero times leave the file's times as they are.
    FILE_BASIC_INFO information = {};
    information.FileAttributes = attributes;
    return SetFileInformationByHandle(handle, FileBasicInfo, &information, sizeof information) != 0;
}

// Renames the temporary file to `path`, as an ordinary file, replacing
// what is there when `flags` say so. 0, or -1 with errno set; the file
// keeps its hidden name and attributes on failure.
int place_temp(PlatformTempFile* temp, const std::wstring& path, DWORD flags)
{
    if (temp->fd < 0 || temp->hidden_path.empty()) {
        errno = EBADF;
        return -1;
    }
    HANDLE handle = handle_of(temp->fd);
    if (!set_attributes(handle, placed_attributes)) {
        set_errno_from_last_error();
        return -1;
    }
    std::wstring hidden = from_code_page(CP_UTF8, temp->hidden_path.c_str());
    if (!MoveFileExW(hidden.c_str(), path.c_str(), flags)) {
        DWORD error = GetLastError();
        (void)set_attributes(handle, temporary_attributes);
        errno = errno_for(error);
        return -1;
    }
    forget_hidden_name(&temp->hidden_path);
    return 0;
}

} // namespace

void remove_hidden_file(const std::string& path)
{
    (void)DeleteFileW(from_code_page(CP_UTF8, path.c_str()).c_str());
}

void platform_allow_unnamed_temp_files(bool allowed)
{
    // Every temporary file has a hidden name here.
    (void)allowed;
}

int platform_temp_create(const char* folder, PlatformTempFile* temp)
{
    temp->fd = -1;
    temp->hidden_path.clear();
    std::wstring folder_wide = folder_path(folder);
    for (int attempt = 0; attempt < hidden_name_attempts; ++attempt) {
        std::string leaf = hidden_file_name(GetCurrentProcessId());
        std::wstring name = joined_path(folder_wide, from_code_page(CP_ACP, leaf.c_str()));
        HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    temporary_attributes, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            temp->fd = descriptor_of(handle);
            temp->hidden_path = to_code_page(CP_UTF8, name.c_str());
            note_hidden_name(temp->hidden_path);
            return 0;
        }
        set_errno_from_last_error();
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

int platform_temp_link(PlatformTempFile* temp, const char* path)
{
    if (int error_number = folder_path_error(path))
        return fail_with(error_number);
    return place_temp(temp, output_path(path), 0);
}

int platform_temp_replace(PlatformTempFile* temp, const char* path)
{
    if (int error_number = folder_path_error(path))
        return fail_with(error_number);
    std::wstring wide = output_path(path);
    ExistingEntry existing = look_at(wide);
    if (existing.exists && existing.is_folder()) {
        if (!existing.is_link()) {
            errno = EISDIR;
            return -1;
        }
        // A junction or a link to a folder is a folder to a rename, which
        // will not replace one: the link goes first (never what it points
        // to), and the new file takes its name.
        if (!RemoveDirectoryW(wide.c_str())) {
            set_errno_from_last_error();
            return -1;
        }
    }
    return place_temp(temp, wide, MOVEFILE_REPLACE_EXISTING);
}

int platform_temp_discard(PlatformTempFile* temp)
{
    if (temp->fd < 0)
        return 0;
    int result = platform_close(temp->fd);
    temp->fd = -1;
    if (!temp->hidden_path.empty())
        discard_hidden_name(&temp->hidden_path);
    return result;
}

uint64_t platform_copy_range(int source_fd, uint64_t source_offset, int destination_fd,
                             uint64_t length, bool* write_failed)
{
    // Windows copies between files only whole files (CopyFileEx), so the
    // range goes through a buffer. A read at an offset on a synchronous
    // handle moves its file position, which is put back afterwards.
    *write_failed = false;
    HANDLE source = handle_of(source_fd);
    LARGE_INTEGER zero = {};
    LARGE_INTEGER position;
    bool position_known = SetFilePointerEx(source, zero, &position, FILE_CURRENT) != 0;
    constexpr uint32_t buffer_size = 1u << 20;
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(buffer_size, length)));
    uint64_t copied = 0;
    while (copied < length) {
        uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(buffer_size, length - copied));
        uint32_t got = read_at(source, source_offset + copied, buffer.data(), piece);
        if (got == 0)
            break;
        if (!platform_write_all(destination_fd, buffer.data(), got)) {
            *write_failed = true;
            break;
        }
        copied += got;
    }
    if (position_known) {
        int saved_errno = errno;
        (void)SetFilePointerEx(source, position, nullptr, FILE_BEGIN);
        errno = saved_errno;
    }
    return copied;
}

// --- file identities, real folders, threads ----------------------------------

namespace {

// A file's identity is its volume's serial number and its file index, which
// every name of the file shares.
int identity_of_handle(HANDLE handle, PlatformFileIdentity* identity)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information)) {
        set_errno_from_last_error();
        return -1;
    }
    identity->device = information.dwVolumeSerialNumber;
    identity->file = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) |
                     information.nFileIndexLow;
    return 0;
}

// Windows says "path not found" both when a folder on the way is missing
// and when one is a file; the interface tells the second apart (ENOTDIR),
// so the nearest thing on the way that exists is looked at.
bool file_on_the_way(const std::wstring& path)
{
    for (size_t end = path.rfind(L'\\'); end != std::wstring::npos && end > 4;
         end = path.rfind(L'\\', end - 1)) {
        DWORD attributes = GetFileAttributesW(path.substr(0, end).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES)
            return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    }
    return false;
}

} // namespace

int platform_path_identity(const char* path, PlatformFileIdentity* identity, bool* is_link)
{
    std::wstring wide = output_path(path);
    HANDLE handle = open_for_attributes(wide);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        errno = error == ERROR_PATH_NOT_FOUND && file_on_the_way(wide) ? ENOTDIR
                                                                       : errno_for(error);
        return -1;
    }
    int result = identity_of_handle(handle, identity);
    CloseHandle(handle);
    if (result == 0 && is_link != nullptr)
        *is_link = look_at(wide).is_link();
    return result;
}

// Real folders by name. Windows opens paths, not names relative to an open
// folder, so a folder is its path below the output folder; that every
// folder on it is a real one was seen as each was opened, and only this
// run changes the output tree.

namespace {

std::string path_in(const PlatformFolder& parent, const char* name)
{
    return parent.path.empty() ? std::string(name) : parent.path + "\\" + name;
}

} // namespace

PlatformFolder platform_output_root()
{
    return PlatformFolder();
}

int platform_open_folder_in(const PlatformFolder& parent, const char* name,
                            PlatformFolder* folder, PlatformFileIdentity* identity)
{
    std::string path = path_in(parent, name);
    std::wstring wide = output_path(path.c_str());
    ExistingEntry existing = look_at(wide);
    if (!existing.exists) {
        errno = ENOENT;
        return -1;
    }
    // Any reparse point is refused, links and mounted folders alike.
    if (!existing.is_folder() || existing.is_reparse_point()) {
        errno = ENOTDIR;
        return -1;
    }
    HANDLE handle = open_for_attributes(wide);
    if (handle == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
        return -1;
    }
    int result = identity_of_handle(handle, identity);
    CloseHandle(handle);
    if (result != 0)
        return -1;
    folder->path = std::move(path);
    folder->open = true;
    return 0;
}

void platform_close_folder(PlatformFolder* folder)
{
    folder->path.clear();
    folder->open = false;
}

int platform_make_folder_in(const PlatformFolder& parent, const char* name)
{
    return platform_make_directory(path_in(parent, name).c_str()) ? 0 : -1;
}

int platform_create_in(const PlatformFolder& parent, const char* name)
{
    return platform_create_output(path_in(parent, name).c_str());
}

int platform_descriptor_identity(int fd, PlatformFileIdentity* identity)
{
    return identity_of_handle(handle_of(fd), identity);
}

int platform_identity_in(const PlatformFolder& parent, const char* name,
                         PlatformFileIdentity* identity)
{
    return platform_path_identity(path_in(parent, name).c_str(), identity);
}

int platform_remove_in(const PlatformFolder& parent, const char* name, bool is_folder)
{
    std::wstring wide = output_path(path_in(parent, name).c_str());
    if (!(is_folder ? RemoveDirectoryW(wide.c_str()) : DeleteFileW(wide.c_str()))) {
        set_errno_from_last_error();
        return -1;
    }
    return 0;
}

unsigned platform_processor_count()
{
    // The processors of the process's affinity mask (those of its processor
    // group), as a job object or "start /affinity" may allow fewer.
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) &&
        process_mask != 0) {
        unsigned count = 0;
        for (; process_mask != 0; process_mask &= process_mask - 1)
            ++count;
        return count;
    }
    SYSTEM_INFO information;
    GetSystemInfo(&information);
    return information.dwNumberOfProcessors > 0 ? information.dwNumberOfProcessors : 1;
}

// The C runtime allocates from the one process heap, which all threads
// share; blocks above about half a megabyte are mapped for themselves and
// given back when freed. There is nothing to set.
void platform_share_allocator_between_threads() {}

size_t platform_thread_footprint()
{
    // Windows itself commits a thread the used part of its stack and a few
    // pages of its own. Wine, where the tests run the Windows build, maps
    // every thread an area of about 1 MiB of its own beside the stack that
    // ends up resident whole (measured: 976 KiB a thread, whatever stack
    // size the program asks for), so that is what is counted: the Windows
    // build then stays within its budget under both.
    return size_t{1} << 20;
}

// Windows has no broken-pipe signal: a write to a closed pipe fails and is
// reported as any failed write, so there is never one to hold.
void platform_hold_broken_pipe() {}

bool platform_broken_pipe_held()
{
    return false;
}

void platform_release_broken_pipe() {}

int platform_list_folder(const char* path, std::vector<PlatformFolderEntry>* entries)
{
    std::wstring pattern = joined_path(long_form(wide_path(path)), L"*");
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
        return errno == ENOENT && platform_path_exists(path) ? 0 : -1;
    }
    do {
        if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0)
            continue;
        PlatformFolderEntry entry{to_ansi(found.cFileName), PlatformEntryKind::file, 0, false};
        entry.is_link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            entry.kind = PlatformEntryKind::folder;
        else if (found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)
            entry.kind = PlatformEntryKind::other;
        entry.size = static_cast<uint64_t>(found.nFileSizeHigh) << 32 | found.nFileSizeLow;
        entries->push_back(entry);
    } while (FindNextFileW(search, &found));
    DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) {
        errno = errno_for(error);
        return -1;
    }
    return 0;
}

int platform_path_kind(const char* path, PlatformEntryKind* kind, uint64_t* size)
{
    WIN32_FILE_ATTRIBUTE_DATA found;
    if (!GetFileAttributesExW(long_form(wide_path(path)).c_str(), GetFileExInfoStandard, &found)) {
        set_errno_from_last_error();
        return -1;
    }
    *kind = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PlatformEntryKind::folder
            : (found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)  ? PlatformEntryKind::other
                                                                : PlatformEntryKind::file;
    *size = *kind == PlatformEntryKind::file
                ? static_cast<uint64_t>(found.nFileSizeHigh) << 32 | found.nFileSizeLow
                : 0;
    return 0;
}

bool platform_write_at(int fd, uint64_t offset, const uint8_t* data, uint32_t length)
{
    uint32_t done = 0;
    while (done < length) {
        OVERLAPPED at = overlapped_at(offset + done);
        DWORD written = 0;
        if (!WriteFile(handle_of(fd), data + done, length - done, &written, &at)) {
            set_errno_from_last_error();
            return false;
        }
        done += written;
    }
    return true;
}

uint32_t platform_read_descriptor_at(int fd, uint64_t offset, void* buffer, uint32_t length)
{
    return read_at(handle_of(fd), offset, static_cast<uint8_t*>(buffer), length);
}

FILE* platform_stream_of_descriptor(int fd)
{
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), handle_of(fd), GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        set_errno_from_last_error();
        return nullptr;
    }
    int crt_fd = _open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_RDONLY | _O_BINARY);
    if (crt_fd < 0) {
        CloseHandle(copy);
        return nullptr;
    }
    FILE* stream = _fdopen(crt_fd, "rb");
    if (stream == nullptr)
        _close(crt_fd);
    return stream;
}

int platform_open_read(const char* path)
{
    HANDLE handle = CreateFileW(long_form(wide_path(path)).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
        return -1;
    }
    return descriptor_of(handle);
}

// Nor a file-size signal: a write over a limit fails as any failed write.
void platform_hold_file_size_signal() {}
void platform_release_file_size_signal() {}
