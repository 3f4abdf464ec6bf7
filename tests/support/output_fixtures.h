// What an output folder may hold before a run, for the tests that compare
// runs with one worker and with many: files and folders in the way of the
// entries, links to folders, to files, to nowhere and out of the folder,
// named pipes and sockets. Also a description of a whole tree that follows
// no link, to compare what runs leave.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace veqtest {

// Something in the output folder before the run.
struct OutputFixture {
    enum Kind { File, Folder, Link, Fifo, Socket } kind;
    std::string path;    // relative to the output folder, "/"-separated
    std::string content; // File: its bytes; Link: the link's target, as stored
};

// Makes the fixtures below `out`, in order. Fixtures may be in each other's
// way (a file where another needs a folder, a link where another would go
// through): the later one is then left out, the same way every time.
void make_output_fixtures(const std::string& out, const std::vector<OutputFixture>& fixtures);

// Fixtures at the entries' paths (rewritten, "/"-separated), on the way to
// them or at them, chosen by `seed`: one to four of them. With
// `posix_obstacles` false, files and folders only (what every system can
// show); with `outside_links`, some links lead out of the output folder, to
// "outer/vdir" beside it.
std::vector<OutputFixture> obstacles_for(const std::vector<std::string>& paths, uint64_t seed,
                                         bool posix_obstacles, bool outside_links);

// Everything below `root`, by relative "/"-separated path: "folder",
// "file: " and the bytes, "link to " and the target, "named pipe", "socket"
// or "special". Links are never followed.
std::map<std::string, std::string> tree_below(const std::string& root);

// The tree in lines of "path = what", a file by its size and a hash, so that
// a message stays short and readable whatever the bytes.
std::string describe_tree(const std::map<std::string, std::string>& tree);

} // namespace veqtest
