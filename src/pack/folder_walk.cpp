// The walk over the folder to pack (see folder_walk.h).
#include "pack/folder_walk.h"

#include <algorithm>
#include <cerrno>

#include "output/output_path.h"
#include "pack/pack_messages.h"
#include "platform/platform.h"

namespace {

constexpr char stored_separator = '\\';

void walk_below(const std::string& folder, const std::string& stored_prefix,
                std::vector<SourceFile>* files)
{
    std::vector<PlatformFolderEntry> entries;
    if (platform_list_folder(folder.c_str(), &entries) != 0)
        pack_error("cannot read the folder %s (%s)", folder.c_str(), system_reason(errno));
    for (const PlatformFolderEntry& entry : entries) {
        std::string path = folder + platform_directory_separator + entry.name;
        std::string stored_name = stored_prefix + entry.name;
        if (entry.kind == PlatformEntryKind::folder) {
            if (!entry.is_link)
                walk_below(path, stored_name + stored_separator, files);
            continue;
        }
        if (entry.kind != PlatformEntryKind::file)
            continue;
        // A "\" in a name of this system would read back as a separator.
        if (entry.name.find(stored_separator) != std::string::npos)
            pack_error("the file %s has a \"\\\" in its name, which unveq takes for a folder "
                       "separator",
                       path.c_str());
        // A character the code page lacks came out as "?", which no Windows
        // name holds.
        if (platform_windows_names && entry.name.find('?') != std::string::npos)
            pack_error("the name of %s has characters the ANSI code page lacks", path.c_str());
        files->push_back({stored_name, path, entry.size});
    }
}

} // namespace

std::vector<SourceFile> walk_folder(const std::string& folder)
{
    std::vector<SourceFile> files;
    walk_below(folder, "", &files);
    std::sort(files.begin(), files.end(), [](const SourceFile& left, const SourceFile& right) {
        return left.stored_name < right.stored_name;
    });
    return files;
}

std::string name_written_elsewhere(const std::string& stored_name)
{
    if (stored_name.size() > max_name_length)
        return "";
    char path[output_path_capacity];
    int start = rewrite_output_name(stored_name.c_str(), path);
    std::string expected = stored_name;
    std::replace(expected.begin(), expected.end(), stored_separator, platform_directory_separator);
    if (start == 0 && expected == path)
        return "";
    return path + start;
}

std::string path_below(const std::string& folder, const std::string& stored_name)
{
    std::string relative = stored_name;
    std::replace(relative.begin(), relative.end(), stored_separator, platform_directory_separator);
    return folder + platform_directory_separator + relative;
}
