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

// The folder of a rewritten output path: everything before its last "/",
// or "." for a file directly in the output folder.
std::string output_folder_of(const char* relative_path);
