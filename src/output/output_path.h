// Turning an entry name into a safe relative output path.
//
// Entry names come from the archive and may carry a drive prefix ("C:"),
// leading separators or dots, and ".." segments; both "/" and "\" separate
// directories. The rewritten path names a file below the current directory,
// uses "/" throughout and keeps the buffer's length, since every change
// replaces one byte by one byte.
#pragma once

#include <cstddef>
#include <string>

#include "platform/platform.h"

// Rewrites the NUL-terminated `name` in place so that the part from the
// returned position on names a file below the current directory, and makes
// every directory on that path. Returns the offset into `name` where the
// relative path begins.
int rewrite_output_path(char* name);

// The rewriting of rewrite_output_path without touching the file system:
// rewrites `name` in place and returns the offset where the relative path
// begins.
int rewrite_output_name(char* name);

// Makes every directory on `relative_path`, a path as rewrite_output_name
// leaves it from its start offset: each prefix that ends before a "/" is made
// in turn, the last component (the file itself) is not. The buffer is
// modified during the call and restored before it returns.
void make_output_directories(char* relative_path);

// Like make_output_directories, but skips the first `existing_length`
// characters: a directory prefix of the path (ending before a "/") that is
// known to exist already.
void make_output_directories_after(char* relative_path, size_t existing_length);

// Calls make_directory(prefix) for each directory prefix of `relative_path`
// that ends before a "/", from the shortest on, skipping the first
// `existing_length` characters as make_output_directories_after does. The
// prefix is the path buffer itself, cut with a NUL for the call and restored
// after it.
template <typename MakeDirectory>
void for_each_directory_prefix(char* relative_path, size_t existing_length,
                               MakeDirectory make_directory)
{
    // The separator that ends the existing prefix needs no directory made.
    char* cursor = relative_path + existing_length + (existing_length > 0 ? 1 : 0);
    for (; *cursor != '\0'; ++cursor) {
        if (*cursor != platform_directory_separator)
            continue;
        *cursor = '\0';
        make_directory(static_cast<const char*>(relative_path));
        *cursor = platform_directory_separator;
    }
}

// Is told every directory the ordered writer asks for (made now or already
// there), on the thread that writes in table order; nullptr by default. The
// parallel extraction uses it to know which folders the ordered run relies on.
void set_directory_request_observer(void (*observer)(const char* path));

// The folder of the last file created, which existed then, as a shortcut for
// the next file: most entries land in a folder made for an entry just before.
// One per thread that creates files.
struct KnownFolder {
    std::string path; // up to (not including) the last "/" of that file, or empty

    // Remembers the folder of `file_path`.
    void remember(const char* file_path);

    // The length of the longest folder prefix of `file_path` that is also a
    // folder prefix of the remembered folder: it ends where both have a "/"
    // or where that folder ends.
    size_t shared_length(const char* file_path) const;
};

// The folder of a rewritten output path: everything before its last "/",
// or "." for a file directly in the output folder.
std::string output_folder_of(const char* relative_path);
