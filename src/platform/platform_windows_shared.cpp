// What the Windows platform files share (see platform_windows_shared.h):
// errors, code pages, the wide forms of paths and the output folder, and
// descriptors that are handles.
#include "platform/platform_windows_shared.h"

#include <errno.h>
#include <io.h>
#include <string.h>

#include <string>
#include <vector>

namespace windows_platform {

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
int open_output(const std::wstring& path, DWORD disposition, bool follow_reparse_point)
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

} // namespace windows_platform
