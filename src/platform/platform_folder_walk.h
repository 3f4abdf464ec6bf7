// The packer's calls: reading a folder tree and writing an archive in place.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform_files.h"

// What a folder holds, links followed: a regular file (with its size), a
// folder, or anything else (a device, a FIFO, a socket, a dangling link).
enum class PlatformEntryKind { file, folder, other };

struct PlatformFolderEntry {
    std::string name;        // bytes as the system gives them (Windows: the ANSI
                             // code page, "?" for a character it lacks)
    PlatformEntryKind kind;
    uint64_t size;           // files only
    bool is_link;            // a symbolic link or another reparse point
};

// Lists the folder at `path` (without "." and ".."), in no particular order.
// 0, or -1 with errno set.
int platform_list_folder(const char* path, std::vector<PlatformFolderEntry>* entries);

// What is at `path`, links followed, without opening it (a FIFO would make
// an open wait): its kind and, for a file, its size. 0, or -1 with errno set.
int platform_path_kind(const char* path, PlatformEntryKind* kind, uint64_t* size);

// Opens the file at `path` for reading through a descriptor, closed with
// platform_close (the packer opens every file of a tree; streams would each
// keep a second handle on Windows). -1 with errno set.
int platform_open_read(const char* path);

// Writes all `length` bytes at `offset` of the file (a header filled in
// last); the descriptor's position afterwards is unspecified. False with
// errno set on failure.
bool platform_write_at(int fd, uint64_t offset, const uint8_t* data, uint32_t length);

// Reads up to `length` bytes at `offset` of the file behind a descriptor.
// Returns the count read: fewer at the end of the file or on an error.
uint32_t platform_read_descriptor_at(int fd, uint64_t offset, void* buffer, uint32_t length);

// A stream for binary reading over a copy of the descriptor, at the
// descriptor's position; fclose closes the copy only. nullptr with errno set.
FILE* platform_stream_of_descriptor(int fd);
