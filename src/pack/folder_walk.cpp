// The walk over the folder to pack (see folder_walk.h).
#include "pack/folder_walk.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "output/output_path.h"
#include "pack/archive_packer.h"
#include "pack/pack_messages.h"
#include "platform/platform.h"

namespace {

constexpr char stored_separator = '\\';

// The file at the target path, when something is there.
struct ArchiveBeingWritten {
    bool exists = false;
    bool is_link = false; // the link itself is replaced, not what it leads to
    PlatformFileIdentity identity{};
    // The size of the file the target leads to, when its folder's listing
    // shows it: only files of that size can be it, so the walk asks for no
    // other file's identity (which on Windows takes an open of each).
    bool size_known = false;
    uint64_t size = 0;
};

ArchiveBeingWritten archive_at(const std::string& target)
{
    ArchiveBeingWritten archive;
    archive.exists =
        platform_path_identity(target.c_str(), &archive.identity, &archive.is_link) == 0;
    if (!archive.exists)
        return archive;
    size_t cut = target.find_last_of(platform_windows_names ? "\\/" : "/");
    std::string folder = folder_of_target(target);
    std::string name = cut == std::string::npos ? target : target.substr(cut + 1);
    std::vector<PlatformFolderEntry> entries;
    if (platform_list_folder(folder.c_str(), &entries) != 0)
        return archive;
    for (const PlatformFolderEntry& entry : entries) {
        if (entry.name == name) {
            archive.size_known = true;
            archive.size = entry.kind == PlatformEntryKind::file ? entry.size : UINT64_MAX;
        }
    }
    return archive;
}

// Whether the regular file `entry` at `path` is the archive being written:
// that very name (or a hard link to it), or, when the target is a file and
// not a link, a link that leads to it.
bool is_archive_being_written(const ArchiveBeingWritten& archive, const std::string& path,
                              const PlatformFolderEntry& entry)
{
    if (!archive.exists || (archive.size_known && entry.size != archive.size))
        return false;
    PlatformFileIdentity identity;
    if (platform_path_identity(path.c_str(), &identity) == 0 && identity == archive.identity)
        return true;
    if (!entry.is_link || archive.is_link)
        return false;
    int fd = platform_open_read(path.c_str());
    if (fd < 0)
        return false; // the pack itself reports the file it cannot read
    bool same = platform_descriptor_identity(fd, &identity) == 0 && identity == archive.identity;
    (void)platform_close(fd);
    return same;
}

const char* left_out_by_name(const std::string& name, bool is_folder)
{
    if (name[0] == '.')
        return "a hidden name";
    if (!is_folder && name.back() == '~')
        return "an editor's backup";
    return nullptr;
}

void skip(const std::string& path, const char* reason)
{
    printf("- skip %s (%s)\n", path.c_str(), reason);
}

struct Walk {
    ArchiveBeingWritten archive;
    std::vector<SourceFile> files;
};

void walk_below(Walk* walk, const std::string& folder, const std::string& stored_prefix)
{
    std::vector<PlatformFolderEntry> entries;
    if (platform_list_folder(folder.c_str(), &entries) != 0)
        fail_pack(PackErrorKind::cannot_read, folder, "cannot read the folder %s (%s)",
                  folder.c_str(), system_reason(errno));
    // The system lists in no particular order; the skip lines come in one.
    std::sort(entries.begin(), entries.end(),
              [](const PlatformFolderEntry& left, const PlatformFolderEntry& right) {
                  return left.name < right.name;
              });
    for (const PlatformFolderEntry& entry : entries) {
        std::string path = folder + platform_directory_separator + entry.name;
        std::string stored_name = stored_prefix + entry.name;
        bool is_folder = entry.kind == PlatformEntryKind::folder;
        if (const char* reason = left_out_by_name(entry.name, is_folder)) {
            skip(path, reason);
            continue;
        }
        if (is_folder) {
            if (!entry.is_link)
                walk_below(walk, path, stored_name + stored_separator);
            continue;
        }
        if (entry.kind != PlatformEntryKind::file) {
            skip(path, "not a regular file");
            continue;
        }
        if (is_archive_being_written(walk->archive, path, entry)) {
            skip(path, "the archive being written");
            continue;
        }
        // A "\" in a name of this system would read back as a separator.
        if (entry.name.find(stored_separator) != std::string::npos)
            fail_pack(PackErrorKind::not_representable, path,
                      "the file %s has a \"\\\" in its name, which unveq takes for a folder "
                      "separator", path.c_str());
        // A character the code page lacks came out as "?", which no Windows
        // name holds.
        if (platform_windows_names && entry.name.find('?') != std::string::npos)
            fail_pack(PackErrorKind::not_representable, path,
                      "the name of %s has characters the ANSI code page lacks", path.c_str());
        walk->files.push_back({stored_name, path, entry.size});
    }
}

} // namespace

std::vector<SourceFile> walk_folder(const std::string& folder, const std::string& target)
{
    Walk walk;
    walk.archive = archive_at(target);
    walk_below(&walk, folder, "");
    std::sort(walk.files.begin(), walk.files.end(),
              [](const SourceFile& left, const SourceFile& right) {
                  return left.stored_name < right.stored_name;
              });
    return std::move(walk.files);
}

PackError plan_folder_archive(const PackSettings& settings, ArchivePlan* plan)
{
    return pack_error_of([&] {
        ArchivePlan fresh;
        fresh.settings = settings;
        for (SourceFile& file : walk_folder(settings.folder, settings.target)) {
            PlannedEntry entry;
            entry.stored_name = std::move(file.stored_name);
            entry.source_path = std::move(file.path);
            entry.size = file.size;
            entry.method = settings.method;
            fresh.entries.push_back(std::move(entry));
        }
        *plan = std::move(fresh);
    });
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
