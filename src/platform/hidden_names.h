// The hidden names of temporary files, shared by both platform files: how
// they are made up, and the record of those still in the tree, removed when
// the process ends through exit(). Nothing here calls the system; the one
// system call the record needs, removing a name, each platform file
// provides as remove_hidden_file.
#pragma once

#include <cstdint>
#include <string>

// A fresh hidden file name, without a folder: ".unveq-" and 12 characters
// from a generator that mixes `process_id`, the time, a counter and the
// call, so that two processes or threads seldom try the same name; a name
// that is taken is simply tried again with the next one.
std::string hidden_file_name(uint64_t process_id);

// How often a taken hidden name is retried before giving up (EEXIST).
constexpr int hidden_name_attempts = 100;

// Adds `path` to the names removed at exit (the first call arranges that).
// A run may end early (an error, a refused overwrite) while entries prepared
// ahead on other threads hold temporary files, and a process may end by a
// signal held back from a closed pipe: every name still listed when the
// process ends is removed, so that nothing of an unfinished entry stays.
void note_hidden_name(const std::string& path);

// Takes `path` off that list once the name is gone (placed or removed) and
// clears it.
void forget_hidden_name(std::string* path);

// Removes the file at `path` (a temporary file that is discarded), takes it
// off the list and clears it; errno is left as it was.
void discard_hidden_name(std::string* path);

// Removes the file at a noted path; errors are ignored (it may be gone).
// Defined by the platform file of the system.
void remove_hidden_file(const std::string& path);
