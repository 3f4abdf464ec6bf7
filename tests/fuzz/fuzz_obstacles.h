// What the whole-tool target puts in the output folder before each extract
// run: chosen by a hash of the input from the names the list run showed, so
// that an input always meets the same obstacles. The seed corpus generator
// uses the same functions to make seeds that meet the ones it wants.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output/output_path.h"
#include "output_fixtures.h"

namespace fuzz {

struct Obstacles {
    std::vector<veqtest::OutputFixture> fixtures;
    long file_size_limit = -1; // RLIMIT_FSIZE of the extract runs; -1: none
};

// The names of the listing lines in a run's standard output: each line
// after the header's rule of dashes that has the listing's shape.
inline std::vector<std::string> listed_names(const std::string& out)
{
    std::vector<std::string> names;
    const std::string rule = "\n---------------------------------------\n";
    size_t at = out.find(rule);
    if (at == std::string::npos)
        return names;
    at += rule.size();
    // "%c %08x %08x %08x %s": the name starts at column 29.
    constexpr size_t name_column = 29;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos)
            break;
        std::string line = out.substr(at, end - at);
        if (line.size() < name_column || line[1] != ' ' || line[10] != ' ' || line[19] != ' ' ||
            line[28] != ' ')
            break;
        names.push_back(line.substr(name_column));
        at = end + 1;
    }
    return names;
}

inline uint64_t input_hash(const std::string& input)
{
    uint64_t hash = 0xCBF29CE484222325u;
    for (char byte : input)
        hash = (hash ^ static_cast<uint8_t>(byte)) * 0x100000001B3u;
    return hash;
}

// Half of the inputs meet no obstacle; the others one to four, and one in
// eight of those a file size limit too (not for the Windows build, which has
// no such limit, nor links, pipes or sockets, which Wine does not show).
inline Obstacles obstacles_for_input(const std::string& input,
                                     const std::vector<std::string>& names, bool windows)
{
    Obstacles obstacles;
    uint64_t hash = input_hash(input);
    if ((hash & 1) == 0)
        return obstacles;
    std::vector<std::string> paths;
    for (const std::string& name : names) {
        if (name.size() > max_name_length)
            continue;
        char path[output_path_capacity];
        int start = rewrite_output_name(name.c_str(), path,
                                        windows ? windows_name_rules : posix_name_rules);
        std::string relative = path + start;
        for (char& character : relative)
            if (character == '\\')
                character = '/';
        paths.push_back(relative);
    }
    obstacles.fixtures = veqtest::obstacles_for(paths, hash >> 1, !windows, false);
    if (!windows && (hash >> 8) % 8 == 0)
        obstacles.file_size_limit = 64 + static_cast<long>((hash >> 16) % 4000);
    return obstacles;
}

} // namespace fuzz
