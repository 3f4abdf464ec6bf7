// Trees of files for the packer's tests, and the one check every archive
// the packer writes goes through.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "run_tool.h"

namespace veqtest {

// Relative path ("/" between folders) -> the file's bytes.
using Tree = std::map<std::string, std::string>;

void write_tree(const std::string& root, const Tree& tree);
Tree read_tree(const std::string& root);

// The names directly in a folder.
std::vector<std::string> names_in(const std::string& folder);

// veqpack with `arguments`, run in `dir`; expects status 0.
ToolRun pack(const TempDir& dir, const std::vector<std::string>& arguments);

// The archive `archive` in `dir`, unpacked by unveq into a fresh folder
// without -m or -M, holds exactly `tree`. Every round trip checks through
// here, so a further check of each archive the packer writes goes here too.
void expect_archive_holds(const TempDir& dir, const std::string& archive, const Tree& tree);

} // namespace veqtest
