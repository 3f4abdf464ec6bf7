// The one place that knows the operating system: the command line, 64-bit
// file positions, the directory separator, making and entering directories,
// and opening an output file without following links. Nothing else in the
// tree calls these system interfaces directly. platform_posix.cpp implements
// it for Linux and the other POSIX systems, platform_windows.cpp for Windows;
// the build picks one.
#pragma once

#include <cstdint>
#include <cstdio>

#ifdef _WIN32
// The separator written into rewritten output paths: the system's own.
constexpr char platform_directory_separator = '\\';
// Windows refuses or reinterprets names that are harmless elsewhere (device
// names, trailing dots and spaces, ":" and a few other characters); the name
// rewriting applies its Windows rules when this is set.
constexpr bool platform_windows_names = true;
#else
constexpr char platform_directory_separator = '/';
constexpr bool platform_windows_names = false;
#endif

// Replaces *argc and *argv with the program's arguments as the front end
// takes them. On POSIX they stay as they are: bytes, passed on unchanged.
// On Windows they come from the wide (UTF-16) command line: each argument is
// converted to the ANSI code page, the code page entry names are read in, for
// printing and option matching (a character without an ANSI form becomes
// "?"), and platform_open_archive and platform_change_directory, given one
// of these strings, use its wide original, so paths of any Unicode character
// work. The vector lives until the process ends.
void platform_command_line(int* argc, char*** argv);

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

// Makes `path` the current directory, the folder relative output paths are
// taken from; 0 on success, -1 with errno set (ENOTDIR for a file).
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
