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

// Makes one directory (mode 0777 before the umask). The result is ignored by
// design: a directory that already exists is fine, and any other failure shows
// up when the file below it cannot be opened.
void platform_make_directory(const char* path);

// Makes `path` the current directory; 0 on success, -1 with errno set.
int platform_change_directory(const char* path);

// True when anything at all is at `path`, a dangling symbolic link included
// (the link itself is looked at, not its target).
bool platform_path_exists(const char* path);

// Opens `path` for binary writing, creating or truncating it, without ever
// writing through a link: a symbolic link or a hard-linked file at `path` is
// removed first, and the open does not follow a link at the final component.
// Links to directories on the way are followed. Returns nullptr with errno
// set on failure, a link that cannot be removed included.
FILE* platform_open_output(const char* path);
