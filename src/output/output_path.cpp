// Output path rewriting and directory creation (see output_path.h).
//
// The rewriting is one left-to-right pass over the name buffer:
//   1. a drive prefix: the first ":" becomes "_" and the path starts after it;
//   2. leading separators, dots, spaces, tabs and colons become "_" and the
//      path starts after them, so it can neither be absolute nor begin with
//      "." or "..";
//   3. every separator becomes "/", and a directory segment that is exactly
//      ".." becomes "__". The last segment is the file itself and is left
//      alone: "a/.." names the directory "a" and cannot be opened as a file.
// Characters before the start position are not part of the path and are left
// as they are, apart from the replacements of steps 1 and 2.
//
// The directories are made afterwards from the rewritten path. Every change
// the pass makes at a separator concerns that separator and the segment
// before it, so the prefix that ends at a separator is the same whether it is
// made during the pass or after it.
#include "output/output_path.h"

#include <cstring>

#include "platform/platform.h"

namespace {

const char entry_separators[] = "\\/";
const char unsafe_leading_characters[] = "\\/. \t:";

// strchr would also find the terminating NUL in the set.
bool is_one_of(char character, const char* set)
{
    return character != '\0' && strchr(set, character) != nullptr;
}

bool is_dot_dot(const char* segment, size_t segment_length)
{
    return segment_length == 2 && segment[0] == '.' && segment[1] == '.';
}

// One place for making a directory of an output path, so that a record of the
// directories already made in this run can be kept here.
void make_output_directory(const char* path)
{
    platform_make_directory(path);
}

} // namespace

int rewrite_output_name(char* name)
{
    int start = 0;

    char* drive_colon = strchr(name, ':');
    if (drive_colon != nullptr) {
        *drive_colon = '_';
        start = static_cast<int>(drive_colon - name) + 1;
    }

    while (is_one_of(name[start], unsafe_leading_characters)) {
        name[start] = '_';
        ++start;
    }

    char* segment = name + start;
    for (char* cursor = segment; *cursor != '\0'; ++cursor) {
        if (!is_one_of(*cursor, entry_separators))
            continue;
        if (is_dot_dot(segment, static_cast<size_t>(cursor - segment)))
            segment[0] = segment[1] = '_';
        *cursor = platform_directory_separator;
        segment = cursor + 1;
    }
    return start;
}

void make_output_directories(char* relative_path)
{
    make_output_directories_after(relative_path, 0);
}

int rewrite_output_path(char* name)
{
    int start = rewrite_output_name(name);
    make_output_directories(name + start);
    return start;
}

void make_output_directories_after(char* relative_path, size_t existing_length)
{
    // The separator that ends the existing prefix needs no directory made.
    char* cursor = relative_path + existing_length + (existing_length > 0 ? 1 : 0);
    for (; *cursor != '\0'; ++cursor) {
        if (*cursor != platform_directory_separator)
            continue;
        *cursor = '\0';
        make_output_directory(relative_path);
        *cursor = platform_directory_separator;
    }
}

std::string output_folder_of(const char* relative_path)
{
    const char* last_separator = strrchr(relative_path, platform_directory_separator);
    if (last_separator == nullptr)
        return ".";
    return std::string(relative_path, static_cast<size_t>(last_separator - relative_path));
}
