// Output routes (see output_route.h).
#include "output/output_route.h"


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
    for_each_route_name(path, [&](size_t start, size_t length, bool is_last) {
        if (is_last)
            last = path.substr(start, length);
        else
            route.names.push_back(path.substr(start, length));
    });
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
    bool dots = length <= 2 && path.compare(start, length, std::string(length, '.')) == 0;
    return length > 0 && !dots;
}
