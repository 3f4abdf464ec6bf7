// Output path rewriting and directory creation (see output_path.h).
//
// The rewriting is one left-to-right pass over the name:
//   1. a drive prefix: the first ":" becomes "_" and the path starts after it;
//   2. leading separators, dots, spaces, tabs and colons become "_" and the
//      path starts after them, so it can neither be absolute nor begin with
//      "." or "..";
//   3. every separator becomes the rules' separator, and a directory segment
//      that is exactly ".." becomes "__". The last segment is the file itself
//      and is left alone: "a/.." names the directory "a" and cannot be opened
//      as a file.
// Characters before the start position are not part of the path and are left
// as they are, apart from the replacements of steps 1 and 2.
//
// Windows reads more into a name than POSIX does, and each of its readings
// is a way to write elsewhere than the name says. Under the Windows rules
// every segment of the path, the last one included, is also rewritten:
//   - ":" (a second drive, "b:\x", or an alternate data stream, "f.txt:s"),
//     the characters Windows refuses in names, < > " | ? *, and the bytes 1
//     to 31 become "_";
//   - trailing dots and spaces, which Windows drops ("a." and "a" would be
//     one file, ". ." would be the folder itself), become "_" one for one,
//     which also covers ".." in any segment;
//   - a segment that names a device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1
//     to LPT9, CONIN$, CONOUT$, in any case, also with an extension or spaces
//     before it: "aux.dds", "con .txt") gets a "_" in front, so the file is
//     written instead of the device.
// Bytes are single characters throughout: entry names are in the ANSI code
// page, and every character these rules look at is ASCII.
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
// Besides the bytes 1 to 31.
const char windows_refused_characters[] = "<>\"|?*:";

// strchr would also find the terminating NUL in the set.
bool is_one_of(char character, const char* set)
{
    return character != '\0' && strchr(set, character) != nullptr;
}

bool is_dot_dot(const char* segment, size_t segment_length)
{
    return segment_length == 2 && segment[0] == '.' && segment[1] == '.';
}

bool is_refused_on_windows(char character)
{
    unsigned char byte = static_cast<unsigned char>(character);
    return (byte >= 1 && byte <= 31) || is_one_of(character, windows_refused_characters);
}

char ascii_upper(char character)
{
    return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                                : character;
}

bool equals_ignoring_case(const char* text, size_t length, const char* upper_word)
{
    if (strlen(upper_word) != length)
        return false;
    for (size_t index = 0; index < length; ++index) {
        if (ascii_upper(text[index]) != upper_word[index])
            return false;
    }
    return true;
}

// The digit of COM1 to COM9 and LPT1 to LPT9; Windows also takes the
// superscript digits 1, 2 and 3 of the Latin-1 based code pages (bytes B9,
// B2, B3) as port numbers.
bool is_port_digit(char character)
{
    unsigned char byte = static_cast<unsigned char>(character);
    return (byte >= '1' && byte <= '9') || byte == 0xB9 || byte == 0xB2 || byte == 0xB3;
}

// True when Windows opens the device for this segment: its part before the
// first dot, without trailing spaces, is a device name.
bool names_device(const char* segment, size_t segment_length)
{
    size_t base_length = 0;
    while (base_length < segment_length && segment[base_length] != '.')
        ++base_length;
    while (base_length > 0 && segment[base_length - 1] == ' ')
        --base_length;
    static const char* const device_names[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : device_names) {
        if (equals_ignoring_case(segment, base_length, device))
            return true;
    }
    return base_length == 4 &&
           (equals_ignoring_case(segment, 3, "COM") || equals_ignoring_case(segment, 3, "LPT")) &&
           is_port_digit(segment[3]);
}

// The rewritten path as it grows. Names longer than max_name_length are
// outside the contract; for them the path is cut where the buffer ends.
struct PathWriter {
    char* path;
    size_t length;

    void put(char character)
    {
        if (length + 1 < output_path_capacity)
            path[length++] = character;
    }
};

// Appends one segment of the relative path under the Windows rules.
void put_windows_segment(const char* segment, size_t segment_length, PathWriter& writer)
{
    char rewritten[output_path_capacity];
    size_t length = 0;
    for (; length < segment_length && length < sizeof rewritten; ++length) {
        char character = segment[length];
        rewritten[length] = is_refused_on_windows(character) ? '_' : character;
    }
    for (size_t end = length; end > 0 && is_one_of(rewritten[end - 1], ". "); --end)
        rewritten[end - 1] = '_';
    if (names_device(rewritten, length))
        writer.put('_');
    for (size_t index = 0; index < length; ++index)
        writer.put(rewritten[index]);
}

// Appends one segment of the relative path; `is_last` for the file itself.
void put_segment(const char* segment, size_t segment_length, bool is_last,
                 const OutputNameRules& rules, PathWriter& writer)
{
    if (rules.windows_names) {
        put_windows_segment(segment, segment_length, writer);
        return;
    }
    bool climbs = !is_last && is_dot_dot(segment, segment_length);
    for (size_t index = 0; index < segment_length; ++index)
        writer.put(climbs ? '_' : segment[index]);
}

// One place for making a directory of an output path.
void make_output_directory(const char* path)
{
    platform_make_directory(path);
}

} // namespace

int rewrite_output_name(const char* name, char* path, const OutputNameRules& rules)
{
    PathWriter writer = {path, 0};
    size_t start = 0;

    const char* drive_colon = strchr(name, ':');
    if (drive_colon != nullptr) {
        start = static_cast<size_t>(drive_colon - name) + 1;
        for (size_t index = 0; index + 1 < start; ++index)
            writer.put(name[index]);
        writer.put('_');
    }

    while (is_one_of(name[start], unsafe_leading_characters)) {
        writer.put('_');
        ++start;
    }

    const char* segment = name + start;
    for (;;) {
        size_t segment_length = strcspn(segment, entry_separators);
        bool is_last = segment[segment_length] == '\0';
        put_segment(segment, segment_length, is_last, rules, writer);
        if (is_last)
            break;
        writer.put(rules.separator);
        segment += segment_length + 1;
    }
    path[writer.length] = '\0';
    return static_cast<int>(start < writer.length ? start : writer.length);
}

void make_output_directories(char* relative_path)
{
    make_output_directories_after(relative_path, 0);
}

int rewrite_output_path(const char* name, char* path)
{
    int start = rewrite_output_name(name, path);
    make_output_directories(path + start);
    return start;
}

void make_output_directories_after(char* relative_path, size_t existing_length)
{
    for_each_directory_prefix(relative_path, existing_length, make_output_directory);
}

void KnownFolder::remember(const char* file_path)
{
    const char* last_separator = strrchr(file_path, platform_directory_separator);
    path.assign(file_path, last_separator == nullptr ? 0 : last_separator - file_path);
}

size_t KnownFolder::shared_length(const char* file_path) const
{
    size_t known = 0;
    size_t index = 0;
    for (; index < path.size() && file_path[index] == path[index]; ++index) {
        if (file_path[index] == platform_directory_separator)
            known = index;
    }
    if (index == path.size() && file_path[index] == platform_directory_separator)
        known = index;
    return known;
}

std::string output_folder_of(const char* relative_path)
{
    const char* last_separator = strrchr(relative_path, platform_directory_separator);
    if (last_separator == nullptr)
        return ".";
    return std::string(relative_path, static_cast<size_t>(last_separator - relative_path));
}
