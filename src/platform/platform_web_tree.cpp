// The web edition's output tree (see platform_web_tree.h).
#include "platform/platform_web_tree.h"
#include "platform/platform_web.h"
#include "platform/platform_system.h"

#include <errno.h>

#include <set>
#include <string>

namespace web_platform {

namespace {

// The page's name for an entry whose path is empty, or empty.
std::string empty_path_name;

std::string parent_of(const std::string& path)
{
    size_t separator = path.rfind(platform_directory_separator);
    return separator == std::string::npos ? std::string(".") : path.substr(0, separator);
}

} // namespace

std::set<std::string> folders;
std::set<std::string> files;

std::string tree_key(const char* path)
{
    std::string key;
    for (const char* cursor = path; *cursor != '\0'; ++cursor) {
        if (*cursor == platform_directory_separator && !key.empty() &&
            key.back() == platform_directory_separator)
            continue;
        key += *cursor;
    }
    if (!key.empty() && key.back() == platform_directory_separator && key.size() > 1)
        key.pop_back();
    return key.empty() ? empty_path_name : key;
}

bool is_folder(const std::string& path)
{
    return path == "." || folders.count(path) != 0;
}

// 0 when `path` may be made: its folder exists. ENOENT when that folder is
// missing, ENOTDIR when a file stands in its place.
int check_folder_of(const std::string& path)
{
    std::string parent = parent_of(path);
    if (is_folder(parent))
        return 0;
    return files.count(parent) != 0 ? ENOTDIR : ENOENT;
}

int fail_with(int error_number)
{
    errno = error_number;
    return -1;
}

} // namespace web_platform

void platform_web_name_empty_path(const std::string& name)
{
    web_platform::empty_path_name = name;
}
