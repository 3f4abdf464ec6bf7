// POSIX implementation of identities and real folders (see
// platform_real_folders.h).
#include "platform/platform_real_folders.h"
#include "platform/platform_posix_shared.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {
void set_identity(const struct stat& status, PlatformFileIdentity* identity)
{
    identity->device = static_cast<uint64_t>(status.st_dev);
    identity->file = static_cast<uint64_t>(status.st_ino);
}
} // namespace

int platform_path_identity(const char* path, PlatformFileIdentity* identity, bool* is_link)
{
    struct stat status;
    if (lstat(path, &status) != 0)
        return -1;
    set_identity(status, identity);
    if (is_link != nullptr)
        *is_link = S_ISLNK(status.st_mode);
    return 0;
}

PlatformFolder platform_output_root()
{
    // The output folder is the current directory for the whole run.
    PlatformFolder root;
    root.fd = AT_FDCWD;
    return root;
}

int platform_open_folder_in(const PlatformFolder& parent, const char* name,
                            PlatformFolder* folder, PlatformFileIdentity* identity)
{
    // O_NOFOLLOW refuses a link at the name (ELOOP), O_DIRECTORY anything
    // but a folder (ENOTDIR); where there is O_PATH, the folder is opened
    // without its content, so no right to read it is needed.
#ifdef O_PATH
    constexpr int folder_flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
    constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif
    int fd = openat(parent.fd, name, folder_flags);
    if (fd < 0) {
        if (errno == ELOOP)
            errno = ENOTDIR;
        return -1;
    }
    struct stat status;
    if (fstat(fd, &status) != 0) {
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    set_identity(status, identity);
    folder->fd = fd;
    folder->open = true;
    return 0;
}

void platform_close_folder(PlatformFolder* folder)
{
    if (folder->open)
        close(folder->fd);
    folder->fd = -1;
    folder->open = false;
}

int platform_make_folder_in(const PlatformFolder& parent, const char* name)
{
    return mkdirat(parent.fd, name, 0777);
}

int platform_create_in(const PlatformFolder& parent, const char* name)
{
    return openat(parent.fd, name, output_open_flags | O_EXCL, output_file_mode);
}

int platform_descriptor_identity(int fd, PlatformFileIdentity* identity)
{
    struct stat status;
    if (fstat(fd, &status) != 0)
        return -1;
    set_identity(status, identity);
    return 0;
}

int platform_identity_in(const PlatformFolder& parent, const char* name,
                         PlatformFileIdentity* identity)
{
    struct stat status;
    if (fstatat(parent.fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    set_identity(status, identity);
    return 0;
}

int platform_remove_in(const PlatformFolder& parent, const char* name, bool is_folder)
{
    return unlinkat(parent.fd, name, is_folder ? AT_REMOVEDIR : 0);
}
