// Files: the archive read as a stream and at offsets, the buffers entry
// data is read into, output files written through plain descriptors,
// temporary files placed under their name only when complete, and copies
// between files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

// Opens the archive at `path` for binary reading; nullptr with errno set.
FILE* platform_open_archive(const char* path);

// 64-bit stream position, or -1 on failure.
int64_t platform_tell64(FILE* file);

// 64-bit seek; 0 on success, non-zero on failure.
int platform_seek64(FILE* file, int64_t offset, int origin);

// Allocates a buffer for entry data, released with free(). Large buffers
// are aligned and marked for transparent huge pages where the system offers
// them: an entry of hundreds of megabytes then costs a few hundred page
// faults instead of tens of thousands. Returns nullptr when out of memory.
void* platform_allocate_buffer(size_t size);

// 64-bit size of the open file, or -1 on failure.
int64_t platform_file_size(FILE* file);

// Reads up to `length` bytes at `offset` without moving the stream's
// position (so the table walk's buffered reading carries on undisturbed).
// Returns the number of bytes read: fewer at the end of the file or on an
// error.
uint32_t platform_read_at(FILE* file, uint64_t offset, void* buffer, uint32_t length);

// Output files are written through plain descriptors: one open, one write of
// the whole entry, one close.
//
// platform_create_output creates `path` as a new file and fails (errno
// EEXIST) when anything is already there, a dangling link included; it never
// follows a link. Returns a descriptor, or -1 with errno set.
int platform_create_output(const char* path);

// Opens `path` for writing, creating or truncating it, without ever writing
// through a link: a symbolic link or a hard-linked file at `path` is removed
// first, and the open does not follow a link at the final component. Anything
// else that is neither a regular file nor a directory (a named pipe, a
// socket, a device) is removed the same way, and the open never waits. Links
// to directories on the way are followed. Returns a descriptor, or -1 with
// errno set, a link that cannot be removed included.
int platform_replace_output(const char* path);

// Writes all `length` bytes; false with errno set on failure (a full disk, a
// file size limit).
bool platform_write_all(int fd, const uint8_t* data, uint32_t length);

// Closes the descriptor; 0 on success, -1 with errno set.
int platform_close(int fd);

// Descriptor of an open stream (the archive), for the calls below that take
// descriptors; -1 when it has none.
int platform_file_descriptor(FILE* file);

// Removes the file at `path` (never a folder): a file the run created and
// could not finish. 0, or -1 with errno set.
int platform_remove_file(const char* path);

// Whether the thing at `path` may be written over the way a plain open for
// writing would: 0 when nothing is there, when it is anything but a folder or
// a regular file with a single name (those are replaced, not written
// through), or when it is such a file that this process may open for
// writing. -1 with errno set where that open would fail: EISDIR for a
// folder, EACCES for a read-only file, and so on. Nothing is changed.
int platform_probe_overwrite(const char* path);

// Files that take their final name only once they are complete.
//
// A temporary file is made in a folder, written through its descriptor, and
// then either placed (linked under a free name, or renamed over whatever is
// at a name) or discarded. While it is being written no name of the output
// tree shows it: where the system allows, it has no name at all until it is
// placed (Linux O_TMPFILE), otherwise it has a hidden name in its folder
// (".unveq-" and random characters) that placing or discarding removes, and
// that a process ending through exit() removes too. A process killed by a
// signal leaves nothing of an unnamed file and, at worst, its hidden names.
// Every call may come from any thread, each on temporary files of its own.
//
// The writer tells the errors of these calls apart, so each system's
// implementation sets errno to the same values: ENOENT for a folder on the
// way that is missing, EEXIST for something already at the name, EXDEV (or
// EPERM) where the file cannot be linked there but could be copied (another
// volume, a file system without links), EISDIR for a folder at the name.
struct PlatformTempFile;
int platform_temp_discard(PlatformTempFile* temp);

struct PlatformTempFile {
    int fd = -1;             // open for reading and writing; -1 when there is none
    std::string hidden_path; // its hidden name while it has one, else empty

    // One owner at a time: moving hands the file over and leaves the source
    // without one, and a file still held when its owner goes is discarded,
    // so that each is placed or discarded exactly once.
    PlatformTempFile() = default;
    PlatformTempFile(const PlatformTempFile&) = delete;
    PlatformTempFile& operator=(const PlatformTempFile&) = delete;
    PlatformTempFile(PlatformTempFile&& other) noexcept
        : fd(other.fd), hidden_path(std::move(other.hidden_path))
    {
        other.fd = -1;
        other.hidden_path.clear();
    }
    PlatformTempFile& operator=(PlatformTempFile&& other) noexcept
    {
        if (this != &other) {
            (void)platform_temp_discard(this);
            fd = other.fd;
            hidden_path = std::move(other.hidden_path);
            other.fd = -1;
            other.hidden_path.clear();
        }
        return *this;
    }
    ~PlatformTempFile() { (void)platform_temp_discard(this); }
};

// Removes the hidden names of the temporary files still held, as a process
// ending through exit() does: the end of a run calls it once no worker can
// make another, so that their removal does not hang on the order of the
// handlers exit() runs. The files themselves stay open until closed.
void platform_remove_hidden_temp_files();

// For tests only: whether temporary files may be unnamed where the system
// can make them (the default), or always get a hidden name, the way they do
// where it cannot.
void platform_allow_unnamed_temp_files(bool allowed);

// Makes an empty temporary file in `folder` ("." for the current folder),
// with the mode a new output file gets (0666 before the umask). 0, or -1
// with errno set (ENOENT when the folder does not exist).
int platform_temp_create(const char* folder, PlatformTempFile* temp);

// Gives the temporary file the name `path` when nothing is there: fails with
// EEXIST when anything is at `path` (a dangling link included) and never
// replaces it; EXDEV when `path` is on another file system than the file. The
// descriptor stays open. 0, or -1 with errno set.
int platform_temp_link(PlatformTempFile* temp, const char* path);

// Puts the temporary file at `path` in place of whatever is there (a file, a
// link of any kind, a FIFO), in one rename: `path` shows either the old
// thing or the complete new file, never a part of one. A link is replaced,
// not written through; a file with other names keeps its content under
// them. A folder at `path` stays (EISDIR). The descriptor stays open. 0, or
// -1 with errno set (EXDEV as for platform_temp_link).
int platform_temp_replace(PlatformTempFile* temp, const char* path);

// Closes the descriptor and removes the hidden name if the file still has
// one; a placed file stays. Returns the result of closing (0, or -1 with
// errno set). Does nothing to a temporary file without a descriptor.
int platform_temp_discard(PlatformTempFile* temp);

// Copies `length` bytes from `source_fd` at `source_offset` (its own file
// position is not used or moved) to `destination_fd` at its current
// position, inside the system where it can copy between files itself
// (copy_file_range on Linux), otherwise through a buffer. Returns the bytes
// copied. When that is short of `length`, *write_failed says which side
// failed: true when writing failed (errno set: a full disk, a file size
// limit), false when the source ended early or could not be read.
uint64_t platform_copy_range(int source_fd, uint64_t source_offset, int destination_fd,
                             uint64_t length, bool* write_failed);
