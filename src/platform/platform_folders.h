// Folders and paths: making and entering folders, what is at a path, the
// folder an archive dropped on the program is extracted into, and how the
// system compares and limits the names of a folder.
#pragma once

#include <string>

// Makes one directory (mode 0777 before the umask). True when this call made
// it. Most callers ignore the result by design: a directory that already
// exists is fine, and any other failure shows up when the file below it cannot
// be opened.
bool platform_make_directory(const char* path);

// True when `path` (a command-line argument or a text made from one) names
// a folder, a link to one included.
bool platform_is_folder(const char* path);

// The folder beside `archive_path` named after it without its extension
// (folder_beside.h), for a run started that way. The text lives until the
// process ends; on Windows it is made from the archive path's wide original,
// and platform_make_directory and platform_change_directory, given it, use
// its wide form, as they do for a command-line argument.
const char* platform_folder_beside_archive(const char* archive_path);

// Makes `path` the current directory, the folder relative output paths are
// taken from; 0 on success, -1 with errno set (ENOTDIR for a file).
int platform_change_directory(const char* path);

// True when anything at all is at `path`, a dangling symbolic link included
// (the link itself is looked at, not its target).
bool platform_path_exists(const char* path);

// How the system tells the files of one folder apart, for a test run that
// stands for an extraction without making anything: two names of one folder
// (segments of an output path, or whole relative paths) name the same file
// exactly when their keys are equal. The name itself on POSIX and in the web
// edition, whose tree tells every byte apart; on Windows, whose file systems
// ignore case, its upper-case form (the wide form of the ANSI bytes, mapped
// by the invariant locale), so that "A.txt" and "a.TXT" are one file.
std::string platform_name_key(const std::string& name);

// The error making a file or folder of the name `segment` (one segment of a
// rewritten output path) would give on every file system the system writes
// to, or 0 when it can hold it: longer than 255 bytes on POSIX
// (ENAMETOOLONG), longer than 255 UTF-16 units on Windows (the system then
// finds no such path).
int platform_name_error(const std::string& segment);
