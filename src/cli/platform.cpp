// POSIX implementation of the platform layer (see platform.h).
#include "cli/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

int64_t platform_tell64(FILE* file)
{
    return static_cast<int64_t>(ftello(file));
}

int platform_seek64(FILE* file, int64_t offset, int origin)
{
    return fseeko(file, static_cast<off_t>(offset), origin);
}

void platform_make_directory(const char* path)
{
    (void)mkdir(path, 0777);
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

FILE* platform_open_output(const char* path)
{
    // A link at the final path would make the write land outside the output
    // folder (a symbolic link) or change a file elsewhere (a hard link): remove
    // the link, so the write creates a fresh file in its place. A link that
    // cannot be removed stops the write: for a hard link the open would
    // truncate the file shared with the other name.
    struct stat status;
    if (lstat(path, &status) == 0) {
        bool is_link = S_ISLNK(status.st_mode);
        bool is_hard_linked = S_ISREG(status.st_mode) && status.st_nlink > 1;
        if ((is_link || is_hard_linked) && unlink(path) != 0)
            return nullptr;
    }
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        int open_error = errno;
        close(fd);
        errno = open_error;
    }
    return file;
}
