// The plain form of a rewritten output path, as a route of names from the
// output folder.
//
// The system looks a path up one name at a time: an empty name (two
// separators in a row) and "." stay in the same folder, so "a//b/./c" and
// "a/b/c" reach the same file along the same folders. Those names are left
// out of the route. ".." never stands before a separator in a rewritten
// path (the rewriting makes it "__"), but it may be the last name; a path
// whose last name is "..", "." or empty names a folder rather than a file,
// and such a path is never written ahead.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/platform.h"

// The one split of a rewritten path into names: calls
// `name(start, length, is_last)` for each name of the route in order, the
// folders first (an empty name or "." before a separator left out) and, last,
// the final name whatever it is (possibly empty, "." or "..").
template <typename Name>
void for_each_route_name(const std::string& path, Name&& name)
{
    size_t start = 0;
    for (;;) {
        size_t end = path.find(platform_directory_separator, start);
        bool is_last = end == std::string::npos;
        size_t length = (is_last ? path.size() : end) - start;
        bool left_out = !is_last && (length == 0 || (length == 1 && path[start] == '.'));
        if (!left_out)
            name(start, length, is_last);
        if (is_last)
            return;
        start = end + 1;
    }
}

struct OutputRoute {
    std::vector<std::string> names; // the folders, then the file (when it names one)
    bool names_a_file = false;

    // The first `count` names joined by the system's separator: the plain
    // path of a folder on the route, or of the file itself. joined_into
    // writes it over `path`, whose capacity a caller that joins often keeps.
    std::string joined(size_t count) const;
    void joined_into(size_t count, std::string* path) const;
    std::string folder() const { return joined(names.empty() ? 0 : names.size() - 1); }
    std::string whole() const { return joined(names.size()); }
};

// The route of `path`, a path as rewrite_output_name leaves it from its
// start offset. output_route_into writes it over `route`, keeping the
// capacity of its list for a caller that splits a path per entry.
OutputRoute output_route(const std::string& path);
void output_route_into(const std::string& path, OutputRoute* route);

// Whether `path` names a file: its last name is neither empty, "." nor "..".
bool names_a_file(const std::string& path);
