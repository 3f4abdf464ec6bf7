// The files veqpack packs: every regular file below a folder, named as the
// games' own archives name them (the relative path with "\" between
// folders), sorted by that name byte by byte, so that the same tree always
// gives the same archive.
//
// What the walk leaves out, the same for a fresh pack and for -L, each with
// one line "- skip PATH (REASON)" on standard output, in the walk's order
// (each folder's names sorted byte by byte, depth first):
// - "(a hidden name)": a file or folder whose name begins with "." (hidden
//   files and folders such as .git, vim's .NAME.swp and .NAME.swo, emacs's
//   .#NAME lock links). unveq writes no name with a leading dot, so such a
//   file could never come back out under its own name anyway;
// - "(an editor's backup)": a file whose name ends with "~";
// - "(not a regular file)": a FIFO, a socket, a device or a dangling link,
//   seen only through its status, never opened (a FIFO would block the run);
// - "(the archive being written)": the file at the target path, or another
//   name of it (a hard link, a link to it, the same folder reached by another
//   spelling), found by its identity, not by comparing paths. veqpack's own
//   temporary files are made only after the walk, in the target's folder,
//   and have no name or a hidden one (".unveq-..."), which the first rule
//   leaves out should a killed run have left one behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack/archive_plan.h"
#include "pack/pack_messages.h"

struct SourceFile {
    std::string stored_name; // "\" between folders
    std::string path;        // to open it by
    uint64_t size;
};

// Walks `folder` for an archive to be written at `target`, printing a line
// for each file it leaves out. Links to files are followed; links to
// folders are not entered (a link may lead back up the tree). Throws the
// failure (pack_messages.h) of a folder that cannot be read or a name that
// cannot be stored.
std::vector<SourceFile> walk_folder(const std::string& folder, const std::string& target);

// The plan of a fresh archive of settings.folder at settings.target, into
// *plan: every file the walk takes, packed with settings.method. Returns
// the failure of the walk, or none.
PackError plan_folder_archive(const PackSettings& settings, ArchivePlan* plan);

// Where unveq would write `stored_name` when that is not the path it came
// from, or empty when it is: the output path rewriting changes a drive
// colon, leading dots or spaces, ".." folders, and on Windows whatever the
// system's own rules change.
std::string name_written_elsewhere(const std::string& stored_name);

// A path below `folder` from a stored name: the system's separator for "\".
std::string path_below(const std::string& folder, const std::string& stored_name);
