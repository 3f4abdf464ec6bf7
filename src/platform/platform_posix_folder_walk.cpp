// POSIX implementation of the packer's folder walk (see
// platform_folder_walk.h).
#include "platform/platform_folder_walk.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

// Lists one folder's entries, classifies paths, and reads or writes descriptors at given offsets.
// The listing and the path query both follow links to decide the kind, so a link to a regular file
// counts as a file. Positioned reads and writes repeat after partial transfers and interruptions,
// and leave the descriptor's own position alone.
int platform_list_folder(const char* path, std::vector<PlatformFolderEntry>* entries)
{
    DIR* folder = opendir(path);
    if (folder == nullptr)
        return -1;
    int folder_fd = dirfd(folder);
    errno = 0;
    while (struct dirent* item = readdir(folder)) {
        if (strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0)
            continue;
        PlatformFolderEntry entry{item->d_name, PlatformEntryKind::other, 0, false};
        // The first look is at the name itself, the second at what a link leads to. A dangling
        // link therefore stays in the list as other, with size 0 and is_link set.
        struct stat link_status;
        struct stat status;
        if (fstatat(folder_fd, item->d_name, &link_status, AT_SYMLINK_NOFOLLOW) == 0)
            entry.is_link = S_ISLNK(link_status.st_mode);
        if (fstatat(folder_fd, item->d_name, &status, 0) == 0) {
            if (S_ISREG(status.st_mode)) {
                entry.kind = PlatformEntryKind::file;
                entry.size = static_cast<uint64_t>(status.st_size);
            } else if (S_ISDIR(status.st_mode)) {
                entry.kind = PlatformEntryKind::folder;
            }
        }
        entries->push_back(entry);
        // A failed fstatat leaves errno set, which after the loop would pass for a readdir error.
        errno = 0;
    }
    int read_error = errno;
    closedir(folder);
    errno = read_error;
    return read_error == 0 ? 0 : -1;
}

bool platform_write_at(int fd, uint64_t offset, const uint8_t* data, uint32_t length)
{
    uint32_t done = 0;
    while (done < length) {
        ssize_t written = pwrite(fd, data + done, length - done, static_cast<off_t>(offset + done));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<uint32_t>(written);
    }
    return true;
}

// Returns the bytes read; a short count means end of file or an error. Asking for 10 bytes at
// offset 95 of a 100-byte file gives 5.
uint32_t platform_read_descriptor_at(int fd, uint64_t offset, void* buffer, uint32_t length)
{
    uint8_t* destination = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < length) {
        ssize_t got = pread(fd, destination + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<uint32_t>(got);
    }
    return done;
}

FILE* platform_stream_of_descriptor(int fd)
{
    // The stream owns a duplicate, so fclose leaves the caller's descriptor open; both still share
    // one file position.
    int copy = dup(fd);
    if (copy < 0)
        return nullptr;
    FILE* stream = fdopen(copy, "rb");
    if (stream == nullptr) {
        int error = errno;
        close(copy);
        errno = error;
    }
    return stream;
}

int platform_path_kind(const char* path, PlatformEntryKind* kind, uint64_t* size)
{
    struct stat status;
    if (stat(path, &status) != 0)
        return -1;
    *kind = S_ISREG(status.st_mode)   ? PlatformEntryKind::file
            : S_ISDIR(status.st_mode) ? PlatformEntryKind::folder
                                      : PlatformEntryKind::other;
    *size = S_ISREG(status.st_mode) ? static_cast<uint64_t>(status.st_size) : 0;
    return 0;
}

int platform_open_read(const char* path)
{
    return open(path, O_RDONLY | O_CLOEXEC);
}
