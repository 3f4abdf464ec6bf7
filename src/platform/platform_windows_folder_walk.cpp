// Windows implementation of the packer's folder walk (see
// platform_folder_walk.h).
#include "platform/platform_folder_walk.h"
#include "platform/platform_folders.h"
#include "platform/platform_windows_shared.h"

#include <windows.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>

#include <string>
#include <vector>

using namespace windows_platform;

// Lists folders for the packer and reads, writes and wraps files by offset. Paths become long-form
// wide paths on the way in, and names found go back out in the ANSI code page. The ints passed
// around are handle values, not C runtime descriptors, so one from platform_open_read belongs with
// platform_close. Failures leave the reason in errno.
int platform_list_folder(const char* path, std::vector<PlatformFolderEntry>* entries)
{
    std::wstring pattern = joined_path(long_form(wide_path(path)), L"*");
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
        // The root of an empty drive has no "." entry, so the search can match nothing there; a
        // folder that exists then counts as empty, with no entries added.
        return errno == ENOENT && platform_path_exists(path) ? 0 : -1;
    }
    do {
        if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0)
            continue;
        PlatformFolderEntry entry{to_ansi(found.cFileName), PlatformEntryKind::file, 0, false};
        // Any reparse point counts as a link, mounted folders included. The kind is set
        // separately, so a junction is both a link and a folder.
        entry.is_link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            entry.kind = PlatformEntryKind::folder;
        else if (found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)
            entry.kind = PlatformEntryKind::other;
        // The high half is widened before the shift, or its bits would be lost: high 1 and low 5
        // give 4294967301.
        entry.size = static_cast<uint64_t>(found.nFileSizeHigh) << 32 | found.nFileSizeLow;
        entries->push_back(entry);
    } while (FindNextFileW(search, &found));
    // Read before FindClose, which may overwrite the error. Only ERROR_NO_MORE_FILES means the
    // listing is complete; after any other error, the entries already added stay in the vector.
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
        // Each round aims anew, as a write may be partial: with offset 100, length 10 and 4 bytes
        // written, the next goes to 104 with 6 left.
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

// The stream gets a duplicate handle, so closing it leaves fd open. Both handles share one file
// position, so moving it through either affects the other.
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
    // From here the runtime descriptor owns the duplicate, so a failure is undone with _close
    // alone; a CloseHandle as well would close it twice.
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
