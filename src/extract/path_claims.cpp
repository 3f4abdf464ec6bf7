// Claims on output paths (see path_claims.h).
#include "extract/path_claims.h"

#include "output/output_route.h"

#include "platform/platform.h"

namespace {

// FNV-1a, 64 bits, over the folded bytes: every prefix's hash is on the way
// to the whole path's.
constexpr uint64_t fnv_offset = 0xCBF29CE484222325u;
constexpr uint64_t fnv_prime = 0x100000001B3u;

char fold(char character)
{
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                                 : character;
}

void count_up(std::unordered_map<uint64_t, unsigned>& counts, uint64_t key)
{
    ++counts[key];
}

void count_down(std::unordered_map<uint64_t, unsigned>& counts, uint64_t key)
{
    auto found = counts.find(key);
    if (found != counts.end() && --found->second == 0)
        counts.erase(found);
}

} // namespace

void path_keys_into(const std::string& path, PathKeys* keys)
{
    // The names of the path's plain route, as output_route splits it.
    keys->folders.clear();
    uint64_t hash = fnv_offset;
    bool first = true;
    for_each_route_name(path, [&](size_t start, size_t length, bool) {
        if (!first) {
            keys->folders.push_back(hash);
            hash = (hash ^ static_cast<uint8_t>(platform_directory_separator)) * fnv_prime;
        }
        for (size_t index = start; index < start + length; ++index)
            hash = (hash ^ static_cast<uint8_t>(fold(path[index]))) * fnv_prime;
        first = false;
    });
    keys->path = hash;
}

bool PathClaims::meets_held(const PathKeys& keys) const
{
    if (files_.count(keys.path) != 0 || folders_.count(keys.path) != 0)
        return true;
    for (uint64_t folder : keys.folders) {
        if (files_.count(folder) != 0)
            return true;
    }
    return false;
}

void PathClaims::hold(const PathKeys& keys)
{
    count_up(files_, keys.path);
    for (uint64_t folder : keys.folders)
        count_up(folders_, folder);
}

void PathClaims::release(const PathKeys& keys)
{
    count_down(files_, keys.path);
    for (uint64_t folder : keys.folders)
        count_down(folders_, folder);
}
