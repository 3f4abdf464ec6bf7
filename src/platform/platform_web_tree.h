// The output tree of the web edition, shared by its platform files: the
// names of the folders and files the run has made (see
// platform_web_files.cpp for why the tree is kept here), and how a path
// becomes a name of it.
#pragma once

#include <set>
#include <string>

namespace web_platform {

extern std::set<std::string> folders;
extern std::set<std::string> files;

// A path as the tree keeps it: repeated separators are one and a trailing
// one is dropped. An empty path becomes the page's name for it, if it gave
// one (platform_web_name_empty_path).
std::string tree_key(const char* path);

// Whether `path` (a name of the tree) is a folder: "." or one made.
bool is_folder(const std::string& path);

// 0 when `path` may be made: its folder exists. ENOENT when that folder is
// missing, ENOTDIR when a file stands in its place.
int check_folder_of(const std::string& path);

// Sets errno; -1.
int fail_with(int error_number);

} // namespace web_platform
