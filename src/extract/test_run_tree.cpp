// The tree a test run stands for (see test_run_tree.h).
#include "extract/test_run_tree.h"

#include <cerrno>

#include "output/output_route.h"
#include "platform/platform.h"

namespace {

// Whether `path` is a name ("." excepted) followed by one or more
// separators: "a/b/", "a//", but not "a/./" or "a/..".
bool ends_at_a_name_and_separators(const std::string& path)
{
    size_t name_end = path.find_last_not_of(platform_directory_separator);
    if (name_end == std::string::npos || name_end + 1 == path.size())
        return false;
    size_t name_start = path.find_last_of(platform_directory_separator, name_end);
    name_start = name_start == std::string::npos ? 0 : name_start + 1;
    return path.compare(name_start, name_end + 1 - name_start, ".") != 0;
}

} // namespace

int TestRunTree::write(const std::string& path)
{
    // The system finds nothing under an empty name.
    if (path.empty())
        return ENOENT;
    OutputRoute route = output_route(path);
    // The system looks the route up one name at a time: each name must fit,
    // and each before the file must be a folder. What is missing is made.
    // Where separators end the path, the name before them is not looked up
    // at all: a file is never created there, whatever is there or however
    // long the name.
    size_t looked_up = route.names.size();
    if (!route.names_a_file && ends_at_a_name_and_separators(path))
        --looked_up;
    size_t folder_count = looked_up - (route.names_a_file ? 1 : 0);
    for (size_t count = 1; count <= looked_up; ++count) {
        if (int error_number = platform_name_error(route.names[count - 1]))
            return error_number;
        if (count > folder_count)
            break;
        auto made = made_.emplace(platform_name_key(route.joined(count)), Kind::folder);
        if (made.first->second == Kind::file)
            return platform_file_on_the_way_error;
    }
    if (!route.names_a_file)
        return EISDIR;
    auto made = made_.emplace(platform_name_key(route.whole()), Kind::file);
    return made.first->second == Kind::folder ? EISDIR : 0;
}
