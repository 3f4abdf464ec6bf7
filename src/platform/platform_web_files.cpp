// Web implementation of the files (see platform_files.h): the tool as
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
#include "platform/platform_files.h"
#include "platform/hidden_names.h"
#include "platform/platform_system.h"
#include "platform/platform_web_tree.h"

#include <emscripten.h>
#include <errno.h>
#include <zlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

#include <algorithm>
#include <map>
#include <string>

using namespace web_platform;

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
EM_JS(int, web_host_file_close, (int id, double crc), {
    return Module.unveqHost.fileClose(id, crc < 0 ? null : crc) ? 1 : 0;
});
EM_JS(void, web_host_file_discard, (int id), { Module.unveqHost.fileDiscard(id); });
EM_JS(void, web_host_file_remove, (const char* path), {
    var end = path;
    while (HEAPU8[end]) ++end;
    Module.unveqHost.fileRemove(HEAPU8.slice(path, end));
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

// --- the files being written --------------------------------------------------

// The files being written: descriptor to path (empty for a temporary file
// without a name yet).
std::map<int, std::string> open_files;
int next_output_fd = first_output_fd;

// The CRC-32 of each output's bytes, for a zip of the run's files: the
// bytes are at hand here, in WebAssembly memory, where the CRC costs a
// fraction of what it costs the page. Not known once a range of the
// archive is copied in, since those bytes never come here.
struct OutputCrc {
    uLong value = crc32(0L, Z_NULL, 0);
    bool known = true;
};
std::map<int, OutputCrc> output_crcs;

// The CRC of the output `fd` as the host takes it: -1 where it is not known.
double take_crc(int fd)
{
    auto found = output_crcs.find(fd);
    if (found == output_crcs.end())
        return -1;
    OutputCrc crc = found->second;
    output_crcs.erase(found);
    return crc.known ? static_cast<double>(crc.value) : -1;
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
    output_crcs[fd] = OutputCrc();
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
    OutputCrc& crc = output_crcs[fd];
    crc.value = crc32(crc.value, data, length);
    return true;
}

int platform_close(int fd)
{
    if (open_files.erase(fd) == 0)
        return fail_with(EBADF);
    return web_host_file_close(fd, take_crc(fd)) ? 0 : fail_with(EIO);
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
    output_crcs[fd] = OutputCrc();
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
        output_crcs.erase(fd);
        web_host_file_discard(fd);
        return 0;
    }
    return web_host_file_close(fd, take_crc(fd)) ? 0 : fail_with(EIO);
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
    output_crcs[destination_fd].known = false;
    if (!web_host_file_copy(destination_fd, static_cast<double>(source_offset),
                            static_cast<double>(wanted))) {
        errno = ENOSPC;
        *write_failed = true;
        return 0;
    }
    return wanted;
}
