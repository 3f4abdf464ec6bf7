// Output routes (see output_route.h).
#include "output/output_route.h"


std::string OutputRoute::joined(size_t count) const
{
    std::string path;
    joined_into(count, &path);
    return path;
}

void OutputRoute::joined_into(size_t count, std::string* path) const
{
    path->clear();
    for (size_t index = 0; index < count && index < names.size(); ++index) {
        if (index > 0)
            *path += platform_directory_separator;
        *path += names[index];
    }
}

OutputRoute output_route(const std::string& path)
{
    OutputRoute route;
    output_route_into(path, &route);
    return route;
}

void output_route_into(const std::string& path, OutputRoute* route)
{
    route->names.clear();
    route->names_a_file = false;
    for_each_route_name(path, [&](size_t start, size_t length, bool is_last) {
        if (!is_last) {
            route->names.emplace_back(path, start, length);
            return;
        }
        route->names_a_file = names_a_file(path);
        if (route->names_a_file)
            route->names.emplace_back(path, start, length);
    });
}

bool names_a_file(const std::string& path)
{
    size_t last_start = path.rfind(platform_directory_separator);
    size_t start = last_start == std::string::npos ? 0 : last_start + 1;
    size_t length = path.size() - start;
    bool dots = length <= 2 && path.compare(start, length, std::string(length, '.')) == 0;
    return length > 0 && !dots;
}
