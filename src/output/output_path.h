// Turning an entry name into a safe relative output path.
//
// Entry names come from the archive and may carry a drive prefix ("C:"),
// leading separators or dots, and ".." segments; both "/" and "\" separate
// directories. The rewritten path names a file below the current directory
// and uses the system's separator throughout. On Windows it also holds no
// name the system would take for a device, a stream or a different file.
// The name itself is left as stored (the listing shows it so); the path is
// written into a buffer of its own, since the Windows rules can make it
// longer than the name.
#pragma once

#include <cstddef>
#include <string>

#include "archive/archive_reader.h"
#include "platform/platform.h"

// The rules a rewriting follows.
struct OutputNameRules {
    char separator;     // written between the segments of the path
    bool windows_names; // the Windows rules too (see output_path.cpp)
};

constexpr OutputNameRules posix_name_rules = {'/', false};
constexpr OutputNameRules windows_name_rules = {'\\', true};
// The rules of the system the tool runs on.
constexpr OutputNameRules platform_name_rules = {platform_directory_separator,
                                                 platform_windows_names};

// Every change of the rewriting replaces one byte by one byte, except the
// "_" the Windows rules put before a device name. Each of those stands
// before a segment of at least 3 bytes (CON, PRN, AUX, NUL) and after a
// separator or the start, so a name of max_name_length bytes has at most
// (max_name_length + 1) / 4 of them.
constexpr size_t max_device_prefixes = (max_name_length + 1) / 4;
constexpr size_t output_path_capacity = max_name_length + max_device_prefixes + 1;

// Rewrites the NUL-terminated `name` (at most max_name_length bytes) into
// `path`, a buffer of output_path_capacity bytes, under `rules`, without
// touching the file system: the whole name comes out with its prefix made
// harmless, and the part from the returned offset on is the relative path
// of the file. Returns that offset.
int rewrite_output_name(const char* name, char* path,
                        const OutputNameRules& rules = platform_name_rules);

// rewrite_output_name under the system's rules, then makes every directory
// on the relative path. Returns the offset where the relative path begins.
int rewrite_output_path(const char* name, char* path);

// Makes every directory on `relative_path`, a path as rewrite_output_name
// leaves it from its start offset: each prefix that ends before a separator
// is made in turn, the last component (the file itself) is not. The buffer
// is modified during the call and restored before it returns.
void make_output_directories(char* relative_path);

// Like make_output_directories, but skips the first `existing_length`
// characters: a directory prefix of the path (ending before a separator)
// that is known to exist already.
void make_output_directories_after(char* relative_path, size_t existing_length);

// Calls make_directory(prefix) for each directory prefix of `relative_path`
// that ends before a separator, from the shortest on, skipping the first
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

// The folder of the last file created, which existed then, as a shortcut for
// the next file: most entries land in a folder made for an entry just before.
// One per thread that creates files.
struct KnownFolder {
    std::string path; // up to (not including) the last separator of that file, or empty

    // Remembers the folder of `file_path`.
    void remember(const char* file_path);

    // The length of the longest folder prefix of `file_path` that is also a
    // folder prefix of the remembered folder: it ends where both have a separator
    // or where that folder ends.
    size_t shared_length(const char* file_path) const;
};

// The folder of a rewritten output path: everything before its last
// separator, or "." for a file directly in the output folder.
std::string output_folder_of(const char* relative_path);
