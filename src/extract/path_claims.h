// Which output paths the entries still to be written in table order will
// touch, so that an entry is written ahead of its turn only when no earlier
// entry still to come could meet what it leaves.
//
// An entry's claim is its file's path and the folders on the way to it. Two
// claims meet when one path is the other, or one is a folder of the other:
// "a/b" meets "a/b", "a/b/c" and "a"; "a/b" and "a/c" share a folder, which
// both would make, and do not meet. Paths are compared with ASCII letters
// folded, as a file system that ignores case would, and by a 64-bit hash:
// two different paths that hash alike only look as if they met, which costs
// a write ahead, never a wrong file. Any other way two names reach the same
// file (a link to a folder, a file system that folds more than ASCII) is not
// known here: the engine finds those when they happen (write_ahead.h).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// The hashed keys of a rewritten output path, taken as its plain route
// (output_route.h, so "a//b/./c" is "a/b/c"): the whole path, and each
// folder on the way from the shortest on (empty for a file at the top).
struct PathKeys {
    uint64_t path = 0;
    std::vector<uint64_t> folders;

    // The key of the folder the file goes to; the same for every file of one
    // folder, and one value for all files at the top.
    uint64_t folder() const { return folders.empty() ? 0 : folders.back(); }
};

// The keys of `path`, written over `keys` (keeping the capacity of its list).
void path_keys_into(const std::string& path, PathKeys* keys);

class PathClaims {
public:
    // Whether a new claim on a path would meet one that is held.
    bool meets_held(const PathKeys& keys) const;

    // Holds a claim until the matching release. Claims may repeat.
    void hold(const PathKeys& keys);
    void release(const PathKeys& keys);

private:
    // Counts per key: files claimed, and folders on claimed paths.
    std::unordered_map<uint64_t, unsigned> files_;
    std::unordered_map<uint64_t, unsigned> folders_;
};
