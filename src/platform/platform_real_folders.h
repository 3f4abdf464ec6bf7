// Files known by identity rather than by name, and real folders of the
// output tree reached without following a link: what a run with workers
// uses to write files ahead and to find again exactly what it made, and the
// packer to see each file of a tree once.
#pragma once

#include <cstdint>
#include <string>

// What makes a file itself rather than one of its names: two paths that name
// the same file (through a link to a folder, or on a file system that folds
// case) give the same identity.
struct PlatformFileIdentity {
    uint64_t device;
    uint64_t file;
};

inline bool operator==(const PlatformFileIdentity& left, const PlatformFileIdentity& right)
{
    return left.device == right.device && left.file == right.file;
}

// The identity of what is at `path` (a link itself, not its target); 0 on
// success, -1 with errno set (ENOTDIR when a folder on the way is not a
// folder). `is_link`, when given, tells whether it is a symbolic link (or,
// on Windows, a junction or another link the system follows).
int platform_path_identity(const char* path, PlatformFileIdentity* identity,
                           bool* is_link = nullptr);

// Real folders of the output tree, reached from the output folder one name
// at a time, without ever following a link: a folder opened so is one that
// no link leads to on the way, whatever the names on its route look like.
// Files and folders are made and removed in such a folder by name. The
// parallel extraction uses these to write ahead only where the route is
// plain, and to find again exactly what it made there. Any thread may call
// them, each on folders of its own.
struct PlatformFolder {
    int fd = -1;      // POSIX: an open descriptor (or the output folder's stand-in)
    std::string path; // Windows: its path below the output folder, "" for the folder itself
    bool open = false;
};

// The output folder itself (needs no closing).
PlatformFolder platform_output_root();

// Opens the real folder `name` (one segment) in `parent`, with its identity.
// 0, or -1 with errno set: ENOENT when nothing is there, ENOTDIR when what
// is there is not a folder or is a link of any kind.
int platform_open_folder_in(const PlatformFolder& parent, const char* name,
                            PlatformFolder* folder, PlatformFileIdentity* identity);

// Closes a folder opened by platform_open_folder_in (the output root is left
// alone); safe on a folder that is not open.
void platform_close_folder(PlatformFolder* folder);

// Makes the folder `name` in `parent`; 0, or -1 with errno set (EEXIST when
// anything is there).
int platform_make_folder_in(const PlatformFolder& parent, const char* name);

// Creates the new file `name` in `parent` as platform_create_output does
// (never over anything, never through a link); a descriptor, or -1 with
// errno set.
int platform_create_in(const PlatformFolder& parent, const char* name);

// The identity of the file open as `fd`; 0, or -1 with errno set.
int platform_descriptor_identity(int fd, PlatformFileIdentity* identity);

// The identity of what is at `name` in `parent` (a link itself, not its
// target); 0, or -1 with errno set.
int platform_identity_in(const PlatformFolder& parent, const char* name,
                         PlatformFileIdentity* identity);

// Removes the file, or the empty folder, `name` in `parent`; 0, or -1 with
// errno set (a folder that holds anything stays).
int platform_remove_in(const PlatformFolder& parent, const char* name, bool is_folder);
