// What is dropped on unveq in Explorer: archives, and by mistake folders
// and other files. An archive is extracted into the folder beside it; for
// anything else one plain sentence says what it is, and nothing is made.
#pragma once

#include <string>

// "x is a folder, not a VEQ archive" or "x is not a VEQ archive" for a
// dropped path that is no archive; empty for an archive, and for a path
// that cannot be opened (the run itself reports the system's reason).
std::string why_not_an_archive(const char* path);

// Every argument is an archive dropped at once: each is extracted by a run
// of its own into the folder beside it, and the window ends with a line per
// archive.
[[noreturn]] void extract_each_dropped_archive(int argc, char** argv);
