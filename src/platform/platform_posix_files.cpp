// POSIX implementation of the files (see platform_files.h).
#include "platform/platform_files.h"
#include "platform/platform_folder_walk.h"
#include "platform/hidden_names.h"
#include "platform/platform_posix_shared.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <string>

FILE* platform_open_archive(const char* path)
{
    return fopen(path, "rb");
}

int64_t platform_tell64(FILE* file)
{
    return static_cast<int64_t>(ftello(file));
}

int platform_seek64(FILE* file, int64_t offset, int origin)
{
    return fseeko(file, static_cast<off_t>(offset), origin);
}

void* platform_allocate_buffer(size_t size)
{
    constexpr size_t huge_page_size = 2u << 20;
    if (size < huge_page_size)
        return malloc(size);
    size_t rounded_size = (size + huge_page_size - 1) / huge_page_size * huge_page_size;
    void* buffer = aligned_alloc(huge_page_size, rounded_size);
#ifdef MADV_HUGEPAGE
    if (buffer != nullptr)
        (void)madvise(buffer, rounded_size, MADV_HUGEPAGE);
#endif
    return buffer;
}

int64_t platform_file_size(FILE* file)
{
    struct stat status;
    if (fstat(fileno(file), &status) != 0)
        return -1;
    return static_cast<int64_t>(status.st_size);
}

uint32_t platform_read_at(FILE* file, uint64_t offset, void* buffer, uint32_t length)
{
    return platform_read_descriptor_at(fileno(file), offset, buffer, length);
}

namespace {

// Opens `path` for writing, creating or truncating it, without waiting:
// should a named pipe be there (put there after the path was looked at), the
// open fails at once for want of a reader instead of waiting for one. Writes
// to the file opened then block as usual. Returns the descriptor, or -1 with
// errno set.
int open_without_waiting(const char* path)
{
    int fd = open(path, output_open_flags | O_TRUNC | O_NONBLOCK, output_file_mode);
    if (fd < 0)
        return -1;
    int status_flags = fcntl(fd, F_GETFL);
    if (status_flags == -1 || fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) == -1) {
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}
} // namespace

int platform_create_output(const char* path)
{
    // An exclusive create never opens what is there, so it cannot wait.
    return open(path, output_open_flags | O_EXCL, output_file_mode);
}

int platform_replace_output(const char* path)
{
    // A link at the final path would make the write land outside the output
    // folder (a symbolic link) or change a file elsewhere (a hard link): remove
    // the link, so the write creates a fresh file in its place. A link that
    // cannot be removed stops the write: for a hard link the open would
    // truncate the file shared with the other name. Anything else that is
    // not a regular file or a folder (a named pipe, a socket, a device) is
    // removed the same way: writing into it would wait for a reader, fail, or
    // reach a device instead of making a file.
    struct stat status;
    if (lstat(path, &status) == 0) {
        bool is_regular = S_ISREG(status.st_mode);
        bool is_hard_linked = is_regular && status.st_nlink > 1;
        bool is_special = !is_regular && !S_ISDIR(status.st_mode);
        if ((is_special || is_hard_linked) && unlink(path) != 0)
            return -1;
    }
    return open_without_waiting(path);
}

bool platform_write_all(int fd, const uint8_t* data, uint32_t length)
{
    uint32_t done = 0;
    while (done < length) {
        ssize_t written = write(fd, data + done, length - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<uint32_t>(written);
    }
    return true;
}

int platform_close(int fd)
{
    return close(fd);
}

int platform_file_descriptor(FILE* file)
{
    return fileno(file);
}

int platform_remove_file(const char* path)
{
    return unlink(path);
}

int platform_probe_overwrite(const char* path)
{
    struct stat status;
    if (lstat(path, &status) != 0)
        return 0;
    if (S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    if (!S_ISREG(status.st_mode) || status.st_nlink > 1)
        return 0;
    // No O_TRUNC: the file is only opened, as the writer would open it, to
    // learn whether it could be; a regular file never blocks an open.
    int fd = open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    close(fd);
    return 0;
}

namespace {

// A fresh hidden name in `folder`.
std::string hidden_name_in(const std::string& folder)
{
    return folder + "/" + hidden_file_name(static_cast<uint64_t>(getpid()));
}

// The folder of `path`: everything before its last "/", or ".".
std::string folder_of(const char* path)
{
    const char* last_separator = strrchr(path, '/');
    if (last_separator == nullptr)
        return ".";
    if (last_separator == path)
        return "/";
    return std::string(path, static_cast<size_t>(last_separator - path));
}

// An unnamed file is linked in through its /proc entry: linkat with
// AT_EMPTY_PATH would need a privilege, the /proc path does not. Without a
// mounted /proc unnamed files could not be placed, so none are made.
bool unnamed_files_can_be_linked()
{
    static const bool available = access("/proc/self/fd", X_OK) == 0;
    return available;
}

bool unnamed_files_allowed = true;

std::string proc_path_of(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// Links the file open as `fd` (unnamed or not) under a fresh hidden name in
// `folder`. Returns the name, or an empty string with errno set.
std::string link_under_hidden_name(int fd, const std::string& folder)
{
    std::string source = proc_path_of(fd);
    for (int attempt = 0; attempt < hidden_name_attempts; ++attempt) {
        std::string name = hidden_name_in(folder);
        if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return name;
        if (errno != EEXIST)
            return std::string();
    }
    return std::string();
}

// Renames `from` to `to` only when nothing is at `to`: renameat2 with
// RENAME_NOREPLACE where the file system takes it, else a hard link and the
// removal of the old name, which also fail when anything is there.
int rename_without_replacing(const char* from, const char* to)
{
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
#endif
    if (link(from, to) != 0)
        return -1;
    (void)unlink(from);
    return 0;
}

} // namespace

void remove_hidden_file(const std::string& path)
{
    (void)unlink(path.c_str());
}

void platform_allow_unnamed_temp_files(bool allowed)
{
    unnamed_files_allowed = allowed;
}

int platform_temp_create(const char* folder, PlatformTempFile* temp)
{
    temp->fd = -1;
    temp->hidden_path.clear();
#ifdef O_TMPFILE
    if (unnamed_files_allowed && unnamed_files_can_be_linked()) {
        int fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, output_file_mode);
        if (fd >= 0) {
            temp->fd = fd;
            return 0;
        }
        // Kernels and file systems without unnamed files refuse in one of
        // these ways; any other error (no folder, no permission) is final.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return -1;
    }
#endif
    for (int attempt = 0; attempt < hidden_name_attempts; ++attempt) {
        std::string name = hidden_name_in(folder);
        int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      output_file_mode);
        if (fd >= 0) {
            temp->fd = fd;
            temp->hidden_path = name;
            note_hidden_name(name);
            return 0;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

int platform_temp_link(PlatformTempFile* temp, const char* path)
{
    if (!temp->hidden_path.empty()) {
        if (rename_without_replacing(temp->hidden_path.c_str(), path) != 0)
            return -1;
        forget_hidden_name(&temp->hidden_path);
        return 0;
    }
    return linkat(AT_FDCWD, proc_path_of(temp->fd).c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW);
}

int platform_temp_replace(PlatformTempFile* temp, const char* path)
{
    // rename() replaces only from a name, so an unnamed file first gets a
    // hidden one beside its target.
    if (temp->hidden_path.empty()) {
        temp->hidden_path = link_under_hidden_name(temp->fd, folder_of(path));
        if (temp->hidden_path.empty())
            return -1;
        note_hidden_name(temp->hidden_path);
    }
    if (rename(temp->hidden_path.c_str(), path) != 0)
        return -1;
    forget_hidden_name(&temp->hidden_path);
    return 0;
}

int platform_temp_discard(PlatformTempFile* temp)
{
    if (temp->fd < 0)
        return 0;
    if (!temp->hidden_path.empty())
        discard_hidden_name(&temp->hidden_path);
    int result = close(temp->fd);
    temp->fd = -1;
    return result;
}

namespace {

// The copy through a buffer: for systems or file pairs the kernel does not
// copy between, and to tell after a failed in-kernel copy which side failed.
uint64_t copy_through_buffer(int source_fd, uint64_t source_offset, int destination_fd,
                             uint64_t length, bool* write_failed)
{
    constexpr uint32_t buffer_size = 64u << 10;
    uint8_t buffer[buffer_size];
    uint64_t copied = 0;
    while (copied < length) {
        uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(buffer_size, length - copied));
        ssize_t got = pread(source_fd, buffer, piece, static_cast<off_t>(source_offset + copied));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return copied;
        if (!platform_write_all(destination_fd, buffer, static_cast<uint32_t>(got))) {
            *write_failed = true;
            return copied;
        }
        copied += static_cast<uint64_t>(got);
    }
    return copied;
}

} // namespace

uint64_t platform_copy_range(int source_fd, uint64_t source_offset, int destination_fd,
                             uint64_t length, bool* write_failed)
{
    *write_failed = false;
    uint64_t copied = 0;
    // One call copies at most about 2 GiB; 1 GiB pieces keep the count exact.
    constexpr uint64_t most_per_call = 1u << 30;
    while (copied < length) {
        off_t offset = static_cast<off_t>(source_offset + copied);
        size_t piece = static_cast<size_t>(std::min(most_per_call, length - copied));
        ssize_t done = copy_file_range(source_fd, &offset, destination_fd, nullptr, piece, 0);
        if (done > 0) {
            copied += static_cast<uint64_t>(done);
            continue;
        }
        if (done == 0)
            return copied; // the source ended
        if (errno == EINTR)
            continue;
        // Refused (another file system, an old kernel, a special file) or
        // failed: the buffer copy goes on, and if something is really wrong
        // it fails again, on the side that is wrong.
        break;
    }
    return copied + copy_through_buffer(source_fd, source_offset + copied, destination_fd,
                                        length - copied, write_failed);
}
