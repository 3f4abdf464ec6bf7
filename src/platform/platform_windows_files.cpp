// Windows implementation of the files (see platform_files.h), and what the
// Windows platform files have in common.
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
#include "platform/platform_files.h"
#include "platform/hidden_names.h"
#include "platform/platform_windows_shared.h"

#include <windows.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

using namespace windows_platform;

namespace {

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

int64_t platform_file_size(FILE* file)
{
    return _filelengthi64(_fileno(file));
}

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
