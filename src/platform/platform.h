// The one place that knows the operating system: 64-bit file positions, the
// directory separator, making and entering directories, and opening an output
// file without following links. Nothing else in the tree calls these
// system interfaces directly.
#pragma once

#include <cstdint>
#include <cstdio>

// The separator written into rewritten output paths.
constexpr char platform_directory_separator = '/';

// 64-bit stream position, or -1 on failure.
int64_t platform_tell64(FILE* file);

// 64-bit seek; 0 on success, non-zero on failure.
int platform_seek64(FILE* file, int64_t offset, int origin);

// Allocates a buffer for entry data, released with free(). Large buffers
// are aligned and marked for transparent huge pages where the system offers
// them: an entry of hundreds of megabytes then costs a few hundred page
// faults instead of tens of thousands. Returns nullptr when out of memory.
void* platform_allocate_buffer(size_t size);

// Makes one directory (mode 0777 before the umask). The result is ignored by
// design: a directory that already exists is fine, and any other failure shows
// up when the file below it cannot be opened.
void platform_make_directory(const char* path);

// Opens /dev/null on any of the three standard descriptors that is closed.
// Otherwise the archive, opened next, would take descriptor 0, and the
// overwrite question would read its answer from the archive's bytes (and
// move the archive's position under the table walk).
void platform_guard_standard_descriptors();

// True when standard output is a terminal (not a pipe or a file).
bool platform_output_is_terminal();

// Makes `path` the current directory; 0 on success, -1 with errno set.
int platform_change_directory(const char* path);

// True when anything at all is at `path`, a dangling symbolic link included
// (the link itself is looked at, not its target).
bool platform_path_exists(const char* path);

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
