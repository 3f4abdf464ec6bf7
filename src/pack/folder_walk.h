// The files veqpack packs: every regular file below a folder, named as the
// games' own archives name them (the relative path with "\" between
// folders), sorted by that name byte by byte, so that the same tree always
// gives the same archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SourceFile {
    std::string stored_name; // "\" between folders
    std::string path;        // to open it by
    uint64_t size;
};

// Walks `folder`. Links to files are followed; links to folders are not
// entered (a link may lead back up the tree). Anything that is neither a
// regular file nor a folder is left out. Ends the run with a message when
// a folder cannot be read.
std::vector<SourceFile> walk_folder(const std::string& folder);

// Where unveq would write `stored_name` when that is not the path it came
// from, or empty when it is: the output path rewriting changes a drive
// colon, leading dots or spaces, ".." folders, and on Windows whatever the
// system's own rules change.
std::string name_written_elsewhere(const std::string& stored_name);

// A path below `folder` from a stored name: the system's separator for "\".
std::string path_below(const std::string& folder, const std::string& stored_name);
