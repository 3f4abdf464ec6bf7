// The output tree a test run (-t) stands for: the files and folders that an
// extraction of the same archive into an empty output folder would have made
// so far, held as names only, so that the test run ends at the entry, with
// the error, where that extraction would end, and makes nothing.
//
// In an empty folder an extraction meets only what its own earlier entries
// made, and the writer (output_file.h) then fails in a few ways, each with
// the system's reason:
//   - a path that rewrites to nothing ("", "..", "::") names no file;
//   - a segment longer than a file system's names (platform_name_error);
//   - a file of an earlier entry where a folder on the way must be ("a",
//     then "a\b.txt"): the system's error of a file on the way;
//   - a path whose last name is empty, "." or ".." names a folder ("dir\",
//     "a\.."), and so does a path where an earlier entry made a folder ("a\b",
//     then "a"): EISDIR. Where separators end the path, the name before
//     them is not even looked up ("a" then "a\" is EISDIR too).
// An earlier file at the same path is where the extraction asks the
// overwrite question. A test run asks nothing and goes on as a "y" would:
// a later entry of a name replaces the earlier one, which is how archives
// update a file, and the test passes it. So a test run's status is that of
// `yes a | unveq -d empty-folder`.
//
// Names are told apart as the system does (platform_name_key: ignoring case
// on Windows), along the plain route of the path (output_route.h), so that
// "a//b" and "a/./b" are one file, as they are to the system. Each path is
// held once, whole: the tree grows with the archive's different paths, as
// the extraction's output folder would, and lives on the walk alone.
#pragma once

#include <string>
#include <unordered_map>

class TestRunTree {
public:
    // Takes the file at `path` (a path as rewrite_output_name leaves it from
    // its start offset, under the system's rules) and the folders on its way
    // into the tree, as the writer would make them. Returns 0 when the
    // extraction would write the file, else the errno value its write would
    // end the run with.
    int write(const std::string& path);

private:
    enum class Kind { file, folder };
    // By platform_name_key of the plain route's path.
    std::unordered_map<std::string, Kind> made_;
};
