// Which output paths the entries still to be written in table order will
// touch, so that an entry is written ahead of its turn only when no earlier
// entry still to come could meet what it leaves.
//
// An entry's claim is its file's path and the folders on the way to it. Two
// claims meet when one path is the other, or one is a folder of the other:
// "a/b" meets "a/b", "a/b/c" and "a"; "a/b" and "a/c" share a folder, which
// both would make, and do not meet. Paths are compared with ASCII letters
// folded, as a file system that ignores case would. Any other way two names
// reach the same file (a link to a folder, a file system that folds more than
// ASCII) is not known here: the engine finds those when they happen
// (extraction_engine.cpp).
#pragma once

#include <string>
#include <unordered_map>

// `path` with the ASCII letters lowered: the key under which paths that a
// case-folding file system takes as one are the same.
std::string folded_path(const std::string& path);

class PathClaims {
public:
    // Whether a new claim on `path` (a rewritten output path) would meet one
    // that is held.
    bool meets_held(const std::string& path) const;

    // Holds a claim on `path` until the matching release. Claims may repeat.
    void hold(const std::string& path);
    void release(const std::string& path);

private:
    // Counts per folded path: files claimed, and folders on claimed paths.
    std::unordered_map<std::string, unsigned> files_;
    std::unordered_map<std::string, unsigned> folders_;
};
