// Web implementation of the platform layer (see platform.h): the tool as
// WebAssembly in a browser's Web Worker, which has no file system of its own.
//
// The archive is a File the user picked. The worker's script hands it to
// this file through Module.unveqHost, and every read is one slice of it
// read at once (Blob.slice and FileReaderSync): each read costs about a
// millisecond whatever its size, so the stream of the table walk reads
// through a buffer of archive_buffer_size bytes, and the entries are read
// in the large pieces the extraction asks for. Offsets are 64-bit all the
// way to the slice; the WebAssembly file system's own positioned reads
// take only 32 bits of the offset.
//
// The output folder is whatever the page saves into: a folder the user
// picked, a zip download or the preview. The tree the run makes is kept
// here, as names of folders and files, so that the writer sees what a
// system would show it (a folder exists once made, a file once created);
// the bytes go straight on to the page through the host, which makes each
// file's content in the browser's own storage. Nothing of an entry stays
// in WebAssembly memory after its writes, so memory is the extraction's
// buffers alone, also for entries of gigabytes.
//
// Output descriptors are numbers handed out here and known to the host; a
// temporary file is such a file without a name until it is placed. The run
// starts with an empty tree, so only files of the run itself can be in the
// way, and the page makes the run answer the overwrite question with "all".
//
// Paths are joined as the Windows program joins them to its folder, since
// the page saves Windows names: runs of separators are one, and a trailing
// separator is dropped. So an entry "a\" is saved as the file "a" (the
// programs stop at it, "a" being the folder they made on the way), which the
// page says before saving. An empty path names nothing, unless the page gave
// the entry a name of its own (platform_web.h).
#include "platform/platform_web.h"
#include "platform/platform.h"
#include "platform/folder_beside.h"
#include "platform/hidden_names.h"

#include <emscripten.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

// The host's side, in the worker's script (web/worker.js). Paths go to it
// as the bytes they are, NUL-terminated here; the host decides how they
// become the text its file calls take.
EM_JS(double, web_host_archive_size, (), { return Module.unveqHost.archiveSize(); });
EM_JS(int, web_host_archive_read, (double offset, uint8_t* buffer, uint32_t length), {
    return Module.unveqHost.archiveRead(offset, HEAPU8.subarray(buffer, buffer + length));
});
EM_JS(int, web_host_file_open, (int id, const char* path, int replace), {
    var end = path;
    while (path && HEAPU8[end]) ++end;
    return Module.unveqHost.fileOpen(id, path ? HEAPU8.slice(path, end) : null, replace) ? 1 : 0;
});
EM_JS(int, web_host_file_write, (int id, const uint8_t* data, uint32_t length), {
    return Module.unveqHost.fileWrite(id, HEAPU8.subarray(data, data + length)) ? 1 : 0;
});
EM_JS(int, web_host_file_name, (int id, const char* path, int replace), {
    var end = path;
    while (HEAPU8[end]) ++end;
    return Module.unveqHost.fileName(id, HEAPU8.slice(path, end), replace) ? 1 : 0;
});
EM_JS(int, web_host_file_copy, (int id, double offset, double length), {
    return Module.unveqHost.fileCopy(id, offset, length) ? 1 : 0;
});
EM_JS(int, web_host_file_close, (int id), { return Module.unveqHost.fileClose(id) ? 1 : 0; });
EM_JS(void, web_host_file_discard, (int id), { Module.unveqHost.fileDiscard(id); });
EM_JS(void, web_host_file_remove, (const char* path), {
    var end = path;
    while (HEAPU8[end]) ++end;
    Module.unveqHost.fileRemove(HEAPU8.slice(path, end));
});
EM_JS(void, web_host_folder_made, (const char* path), {
    var end = path;
    while (HEAPU8[end]) ++end;
    Module.unveqHost.folderMade(HEAPU8.slice(path, end));
});

namespace {

// --- the archive ---------------------------------------------------------------

constexpr size_t archive_buffer_size = size_t{1} << 20;
// Descriptor of the archive for platform_read_at and platform_copy_range:
// apart from the output descriptors, which count up from first_output_fd.
constexpr int archive_fd = 3;
constexpr int first_output_fd = 16;

struct ArchiveStream {
    FILE* file = nullptr;
    uint64_t size = 0;
    uint64_t position = 0;
};
ArchiveStream archive;

uint32_t read_archive(uint64_t offset, void* buffer, uint32_t length)
{
    if (offset >= archive.size || length == 0)
        return 0;
    uint64_t available = archive.size - offset;
    uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(length, available));
    int got = web_host_archive_read(static_cast<double>(offset), static_cast<uint8_t*>(buffer),
                                    wanted);
    return got < 0 ? 0 : static_cast<uint32_t>(got);
}

ssize_t read_cookie(void* cookie, char* buffer, size_t length)
{
    auto* stream = static_cast<ArchiveStream*>(cookie);
    uint32_t piece = static_cast<uint32_t>(std::min<size_t>(length, UINT32_MAX));
    uint32_t got = read_archive(stream->position, buffer, piece);
    stream->position += got;
    return static_cast<ssize_t>(got);
}

int seek_cookie(void* cookie, off_t* offset, int whence)
{
    auto* stream = static_cast<ArchiveStream*>(cookie);
    int64_t base = whence == SEEK_SET ? 0
                   : whence == SEEK_CUR ? static_cast<int64_t>(stream->position)
                                        : static_cast<int64_t>(stream->size);
    int64_t target = base + static_cast<int64_t>(*offset);
    if (target < 0) {
        errno = EINVAL;
        return -1;
    }
    stream->position = static_cast<uint64_t>(target);
    *offset = static_cast<off_t>(target);
    return 0;
}

int close_cookie(void* cookie)
{
    auto* stream = static_cast<ArchiveStream*>(cookie);
    stream->file = nullptr;
    return 0;
}

// --- the output tree -----------------------------------------------------------

std::set<std::string> folders;
std::set<std::string> files;
// The files being written: descriptor to path (empty for a temporary file
// without a name yet).
std::map<int, std::string> open_files;
int next_output_fd = first_output_fd;

// The page's name for an entry whose path is empty, or empty.
std::string empty_path_name;

// A path as the tree keeps it: repeated separators are one and a trailing
// one is dropped. An empty path becomes the page's name for it, if it gave
// one.
std::string tree_key(const char* path)
{
    std::string key;
    for (const char* cursor = path; *cursor != '\0'; ++cursor) {
        if (*cursor == platform_directory_separator && !key.empty() &&
            key.back() == platform_directory_separator)
            continue;
        key += *cursor;
    }
    if (!key.empty() && key.back() == platform_directory_separator && key.size() > 1)
        key.pop_back();
    return key.empty() ? empty_path_name : key;
}

std::string parent_of(const std::string& path)
{
    size_t separator = path.rfind(platform_directory_separator);
    return separator == std::string::npos ? std::string(".") : path.substr(0, separator);
}

bool is_folder(const std::string& path)
{
    return path == "." || folders.count(path) != 0;
}

// 0 when `path` may be made: its folder exists. ENOENT when that folder is
// missing, ENOTDIR when a file stands in its place.
int check_folder_of(const std::string& path)
{
    std::string parent = parent_of(path);
    if (is_folder(parent))
        return 0;
    return files.count(parent) != 0 ? ENOTDIR : ENOENT;
}

int fail_with(int error_number)
{
    errno = error_number;
    return -1;
}

// 0 when a file may be made at `name`, else the error to give: an empty
// name (or the root alone) names no file, the folder must exist, a folder
// never gives way to a file, and a file stays unless it is to be replaced.
int check_new_file(const std::string& name, bool replace)
{
    if (name.empty())
        return ENOENT;
    if (int error_number = check_folder_of(name))
        return error_number;
    if (is_folder(name))
        return replace ? EISDIR : EEXIST;
    if (!replace && files.count(name) != 0)
        return EEXIST;
    return 0;
}

int open_output(const char* path, bool replace)
{
    std::string name = tree_key(path);
    if (int error_number = check_new_file(name, replace))
        return fail_with(error_number);
    int fd = next_output_fd++;
    if (!web_host_file_open(fd, name.c_str(), replace ? 1 : 0))
        return fail_with(EACCES);
    files.insert(name);
    open_files[fd] = name;
    return fd;
}

int name_temp(PlatformTempFile* temp, const char* path, bool replace)
{
    std::string name = tree_key(path);
    if (int error_number = check_new_file(name, replace))
        return fail_with(error_number);
    if (!web_host_file_name(temp->fd, name.c_str(), replace ? 1 : 0))
        return fail_with(EACCES);
    files.insert(name);
    open_files[temp->fd] = name;
    return 0;
}

} // namespace

void platform_web_name_empty_path(const std::string& name)
{
    empty_path_name = name;
}

void platform_command_line(int* argc, char*** argv)
{
    // The worker passes the arguments as bytes, as POSIX does.
    (void)argc;
    (void)argv;
}

FILE* platform_open_archive(const char* path)
{
    (void)path; // the worker holds the one archive of the run
    double size = web_host_archive_size();
    if (size < 0) {
        errno = ENOENT;
        return nullptr;
    }
    archive.size = static_cast<uint64_t>(size);
    archive.position = 0;
    cookie_io_functions_t functions = {read_cookie, nullptr, seek_cookie, close_cookie};
    archive.file = fopencookie(&archive, "rb", functions);
    if (archive.file == nullptr)
        return nullptr;
    static char* stream_buffer = static_cast<char*>(malloc(archive_buffer_size));
    if (stream_buffer != nullptr)
        setvbuf(archive.file, stream_buffer, _IOFBF, archive_buffer_size);
    return archive.file;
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
    return malloc(size);
}

bool platform_make_directory(const char* path)
{
    std::string name = tree_key(path);
    if (is_folder(name) || files.count(name) != 0 || check_folder_of(name) != 0)
        return false;
    folders.insert(name);
    web_host_folder_made(path);
    return true;
}

void platform_guard_standard_descriptors()
{
    // The worker's standard streams always exist.
}

bool platform_output_is_terminal()
{
    // The page shows the text as text, never interpreting control bytes.
    return false;
}

bool platform_console_is_own()
{
    // The page is never a console window of its own.
    return false;
}

bool platform_run_is_for_a_drop()
{
    return false;
}

int platform_run_for_a_drop(const std::vector<const char*>& arguments)
{
    // The page starts no programs.
    (void)arguments;
    errno = ENOSYS;
    return -1;
}

void platform_discard_typed_ahead_keys() {}

bool platform_is_folder(const char* path)
{
    // The page is given files, never folders.
    (void)path;
    return false;
}

const char* platform_folder_beside_archive(const char* archive_path)
{
    return folder_beside_archive_text(archive_path, "/");
}

int platform_change_directory(const char* path)
{
    // The page saves into the folder it was given; it never names another.
    if (strcmp(path, ".") == 0)
        return 0;
    errno = ENOENT;
    return -1;
}

std::string platform_name_key(const std::string& name)
{
    return name;
}

int platform_name_error(const std::string& segment)
{
    // The tree kept here holds names of any length.
    (void)segment;
    return 0;
}

bool platform_path_exists(const char* path)
{
    std::string name = tree_key(path);
    return is_folder(name) || files.count(name) != 0;
}

int64_t platform_file_size(FILE* file)
{
    if (file != archive.file || file == nullptr)
        return fail_with(EBADF);
    return static_cast<int64_t>(archive.size);
}

uint32_t platform_read_at(FILE* file, uint64_t offset, void* buffer, uint32_t length)
{
    if (file != archive.file || file == nullptr)
        return 0;
    return read_archive(offset, buffer, length);
}

int platform_create_output(const char* path)
{
    return open_output(path, false);
}

int platform_replace_output(const char* path)
{
    return open_output(path, true);
}

bool platform_write_all(int fd, const uint8_t* data, uint32_t length)
{
    if (open_files.count(fd) == 0) {
        errno = EBADF;
        return false;
    }
    if (length == 0)
        return true;
    if (!web_host_file_write(fd, data, length)) {
        errno = ENOSPC;
        return false;
    }
    return true;
}

int platform_close(int fd)
{
    if (open_files.erase(fd) == 0)
        return fail_with(EBADF);
    return web_host_file_close(fd) ? 0 : fail_with(EIO);
}

int platform_file_descriptor(FILE* file)
{
    return file != nullptr && file == archive.file ? archive_fd : -1;
}

int platform_remove_file(const char* path)
{
    std::string name = tree_key(path);
    if (files.erase(name) == 0)
        return fail_with(ENOENT);
    web_host_file_remove(name.c_str());
    return 0;
}

int platform_probe_overwrite(const char* path)
{
    std::string name = tree_key(path);
    return is_folder(name) ? fail_with(EISDIR) : 0;
}

void remove_hidden_file(const std::string& path)
{
    // Temporary files here never have a name of their own.
    (void)path;
}

void platform_allow_unnamed_temp_files(bool allowed)
{
    (void)allowed;
}

int platform_temp_create(const char* folder, PlatformTempFile* temp)
{
    std::string name = tree_key(folder);
    if (!is_folder(name))
        return fail_with(files.count(name) != 0 ? ENOTDIR : ENOENT);
    int fd = next_output_fd++;
    if (!web_host_file_open(fd, nullptr, 0))
        return fail_with(EACCES);
    open_files[fd] = std::string();
    temp->fd = fd;
    temp->hidden_path.clear();
    return 0;
}

int platform_temp_link(PlatformTempFile* temp, const char* path)
{
    return name_temp(temp, path, false);
}

int platform_temp_replace(PlatformTempFile* temp, const char* path)
{
    return name_temp(temp, path, true);
}

int platform_temp_discard(PlatformTempFile* temp)
{
    if (temp->fd < 0)
        return 0;
    int fd = temp->fd;
    temp->fd = -1;
    auto open_file = open_files.find(fd);
    if (open_file == open_files.end())
        return 0;
    bool placed = !open_file->second.empty();
    open_files.erase(open_file);
    if (!placed) {
        web_host_file_discard(fd);
        return 0;
    }
    return web_host_file_close(fd) ? 0 : fail_with(EIO);
}

// The copy is the browser's, as the kernel's copy_file_range is on Linux:
// the host adds the archive's bytes from `source_offset` to the file as a
// slice of the archive's File, which the browser reads from disk when it
// saves the file, so a stored entry of any size passes through neither
// WebAssembly memory nor the worker's. The host copies what the archive
// holds of the range, and says how much that was.
uint64_t platform_copy_range(int source_fd, uint64_t source_offset, int destination_fd,
                             uint64_t length, bool* write_failed)
{
    *write_failed = false;
    // Only the archive can be read back; an output goes on to the page.
    if (source_fd != archive_fd || archive.file == nullptr) {
        errno = EBADF;
        return 0;
    }
    if (open_files.count(destination_fd) == 0) {
        errno = EBADF;
        *write_failed = true;
        return 0;
    }
    uint64_t available = source_offset < archive.size ? archive.size - source_offset : 0;
    uint64_t wanted = std::min(length, available);
    if (wanted == 0)
        return 0;
    if (!web_host_file_copy(destination_fd, static_cast<double>(source_offset),
                            static_cast<double>(wanted))) {
        errno = ENOSPC;
        *write_failed = true;
        return 0;
    }
    return wanted;
}

int platform_path_identity(const char* path, PlatformFileIdentity* identity, bool* is_link)
{
    // Names are the identity: the tree here has no links.
    std::string name = tree_key(path);
    if (!platform_path_exists(path))
        return fail_with(check_folder_of(name) == ENOTDIR ? ENOTDIR : ENOENT);
    if (is_link != nullptr)
        *is_link = false;
    identity->device = is_folder(name) ? 1 : 2;
    identity->file = std::hash<std::string>()(name);
    return 0;
}

unsigned platform_processor_count()
{
    // The build has no threads: one worker, the walk itself.
    return 1;
}

// Writing ahead is what workers do, and the page has none: the walk writes
// every entry in its turn, so the real-folder calls are never reached. They
// answer as a system without such folders would.
PlatformFolder platform_output_root()
{
    return PlatformFolder();
}

int platform_open_folder_in(const PlatformFolder&, const char*, PlatformFolder*,
                            PlatformFileIdentity*)
{
    return fail_with(ENOTSUP);
}

void platform_close_folder(PlatformFolder* folder)
{
    folder->open = false;
}

int platform_make_folder_in(const PlatformFolder&, const char*)
{
    return fail_with(ENOTSUP);
}

int platform_create_in(const PlatformFolder&, const char*)
{
    return fail_with(ENOTSUP);
}

int platform_descriptor_identity(int, PlatformFileIdentity*)
{
    return fail_with(ENOTSUP);
}

int platform_identity_in(const PlatformFolder&, const char*, PlatformFileIdentity*)
{
    return fail_with(ENOTSUP);
}

int platform_remove_in(const PlatformFolder&, const char*, bool)
{
    return fail_with(ENOTSUP);
}

// Nor a file size signal: a write over a limit fails as any failed write.
void platform_hold_file_size_signal() {}
void platform_release_file_size_signal() {}

void platform_hold_broken_pipe() {}

bool platform_broken_pipe_held()
{
    return false;
}

void platform_release_broken_pipe() {}

void platform_share_allocator_between_threads()
{
    // The page runs the tool on one thread: there is nothing to share.
}

size_t platform_thread_footprint()
{
    // No worker threads are started on the page; a figure for the budget all
    // the same, as small as a thread's stack in use.
    return size_t{64} << 10;
}
