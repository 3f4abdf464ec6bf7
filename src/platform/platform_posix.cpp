// POSIX implementation of the platform layer (see platform.h).
#include "platform/platform.h"
#include "platform/folder_beside.h"
#include "platform/hidden_names.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <string>
#include <thread>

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

bool platform_make_directory(const char* path)
{
    return mkdir(path, 0777) == 0;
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

bool platform_console_is_own()
{
    return false;
}

bool platform_run_is_for_a_drop()
{
    return false;
}

int platform_run_for_a_drop(const std::vector<const char*>& arguments)
{
    // No window is ever the program's own here, so nothing is dropped.
    (void)arguments;
    errno = ENOSYS;
    return -1;
}

void platform_discard_typed_ahead_keys() {}

bool platform_is_folder(const char* path)
{
    struct stat status;
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

const char* platform_folder_beside_archive(const char* archive_path)
{
    return folder_beside_archive_text(archive_path, "/");
}

int platform_change_directory(const char* path)
{
    return chdir(path);
}

std::string platform_name_key(const std::string& name)
{
    return name;
}

int platform_name_error(const std::string& segment)
{
    // NAME_MAX of ext4, XFS, Btrfs and tmpfs alike.
    return segment.size() > 255 ? ENAMETOOLONG : 0;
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
    return platform_read_descriptor_at(fileno(file), offset, buffer, length);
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

int platform_file_descriptor(FILE* file)
{
    return fileno(file);
}

int platform_remove_file(const char* path)
{
    return unlink(path);
}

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

unsigned platform_processor_count()
{
    // The affinity mask is what the process may use (a container or taskset
    // may allow fewer processors than the machine has).
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return static_cast<unsigned>(CPU_COUNT(&allowed));
    unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

namespace {
sigset_t broken_pipe_set()
{
    sigset_t broken_pipe;
    sigemptyset(&broken_pipe);
    sigaddset(&broken_pipe, SIGPIPE);
    return broken_pipe;
}
} // namespace

void platform_share_allocator_between_threads()
{
#if defined(__GLIBC__)
    // glibc gives threads arenas of their own, up to eight per processor, and
    // memory freed into an arena serves only the threads that use that arena;
    // it also raises its mmap threshold to the largest block freed, so large
    // entry buffers land in the arenas and stay there. With dozens of workers
    // the arenas' free memory then grew to several times what was in use. One
    // arena lets every thread reuse what any other freed; the workers
    // allocate only a few times per entry, so its lock is seldom contended.
    (void)mallopt(M_ARENA_MAX, 1);
#endif
}

size_t platform_thread_footprint()
{
    // The stack pages a worker touches, its thread-local storage and the
    // allocator's cache for it: measured at about 16 KiB a thread with 256
    // workers, counted with room to spare.
    return size_t{64} << 10;
}

void platform_hold_broken_pipe()
{
    sigset_t broken_pipe = broken_pipe_set();
    pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);
}

bool platform_broken_pipe_held()
{
    sigset_t pending;
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

void platform_release_broken_pipe()
{
    // Unblocking delivers a pending signal before pthread_sigmask returns,
    // with its default action: the process ends as it would have at the
    // failed write. Without one pending nothing happens.
    sigset_t broken_pipe = broken_pipe_set();
    pthread_sigmask(SIG_UNBLOCK, &broken_pipe, nullptr);
}

void platform_hold_file_size_signal()
{
    // The signal of a write over the limit goes to the writing thread; held
    // back there it is never delivered, and the write fails with EFBIG.
    sigset_t file_size;
    sigemptyset(&file_size);
    sigaddset(&file_size, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &file_size, nullptr);
}

void platform_release_file_size_signal()
{
    sigset_t file_size;
    sigemptyset(&file_size);
    sigaddset(&file_size, SIGXFSZ);
    pthread_sigmask(SIG_UNBLOCK, &file_size, nullptr);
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
