// Output routes (see output_route.h).
#include "extract/output_route.h"

#include "platform/platform.h"

// A count past the end gives the whole route, and 0 gives an empty string, which is the folder of
// a file at the top.
std::string OutputRoute::joined(size_t count) const
{
    std::string path;
    for (size_t index = 0; index < count && index < names.size(); ++index) {
        if (index > 0)
            path += platform_directory_separator;
        path += names[index];
    }
    return path;
}

OutputRoute output_route(const std::string& path)
{
    OutputRoute route;
    std::string last;
    size_t start = 0;
    for (;;) {
        size_t end = path.find(platform_directory_separator, start);
        std::string name = path.substr(start, end == std::string::npos ? end : end - start);
        if (end == std::string::npos) {
            // The last name is held back since it may name no file: "a//b/./c" gives a, b, then c,
            // while "a/b/" ends with an empty last name and keeps only a and b.
            last = name;
            break;
        }
        if (!name.empty() && name != ".")
            route.names.push_back(std::move(name));
        start = end + 1;
    }
    route.names_a_file = names_a_file(last);
    if (route.names_a_file)
        route.names.push_back(std::move(last));
    return route;
}

bool names_a_file(const std::string& path)
{
    size_t last_start = path.rfind(platform_directory_separator);
    size_t start = last_start == std::string::npos ? 0 : last_start + 1;
    size_t length = path.size() - start;
    // The name is compared with as many dots as it is long, so "..." is too long to match and
    // counts as a file.
    bool dots = length <= 2 && path.compare(start, length, std::string(length, '.')) == 0;
    return length > 0 && !dots;
}
