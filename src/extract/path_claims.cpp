// Claims on output paths (see path_claims.h).
#include "extract/path_claims.h"

#include "platform/platform.h"

std::string folded_path(const std::string& path)
{
    std::string key = path;
    for (char& character : key) {
        if (character >= 'A' && character <= 'Z')
            character = static_cast<char>(character - 'A' + 'a');
    }
    return key;
}

namespace {

// Calls visit(prefix) for every folder on `key`: each prefix that ends
// before a separator.
template <typename Visit>
void for_each_folder(const std::string& key, Visit visit)
{
    for (size_t at = key.find(platform_directory_separator); at != std::string::npos;
         at = key.find(platform_directory_separator, at + 1))
        visit(key.substr(0, at));
}

void count_up(std::unordered_map<std::string, unsigned>& counts, const std::string& key)
{
    ++counts[key];
}

void count_down(std::unordered_map<std::string, unsigned>& counts, const std::string& key)
{
    auto found = counts.find(key);
    if (found != counts.end() && --found->second == 0)
        counts.erase(found);
}

} // namespace

bool PathClaims::meets_held(const std::string& path) const
{
    std::string key = folded_path(path);
    if (files_.count(key) != 0 || folders_.count(key) != 0)
        return true;
    bool meets = false;
    for_each_folder(key, [&](const std::string& folder) {
        meets = meets || files_.count(folder) != 0;
    });
    return meets;
}

void PathClaims::hold(const std::string& path)
{
    std::string key = folded_path(path);
    count_up(files_, key);
    for_each_folder(key, [&](const std::string& folder) { count_up(folders_, folder); });
}

void PathClaims::release(const std::string& path)
{
    std::string key = folded_path(path);
    count_down(files_, key);
    for_each_folder(key, [&](const std::string& folder) { count_down(folders_, folder); });
}
