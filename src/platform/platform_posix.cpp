// POSIX implementation of the platform layer (see platform.h).
#include "platform/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

void platform_command_line(int* argc, char*** argv)
{
    // POSIX arguments are bytes, taken as they are.
    (void)argc;
    (void)argv;
}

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

void platform_make_directory(const char* path)
{
    (void)mkdir(path, 0777);
}

void platform_guard_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open() returns the lowest free descriptor, which is this one.
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd)
            close(opened);
    }
}

bool platform_output_is_terminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

int platform_change_directory(const char* path)
{
    return chdir(path);
}

bool platform_path_exists(const char* path)
{
    struct stat status;
    return lstat(path, &status) == 0;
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
    int fd = fileno(file);
    uint8_t* destination = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < length) {
        ssize_t got = pread(fd, destination + done, length - done,
                            static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<uint32_t>(got);
    }
    return done;
}

namespace {
constexpr int output_open_flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t output_file_mode = 0666;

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
