// POSIX implementation of folders and paths (see platform_folders.h).
#include "platform/platform_folders.h"
#include "platform/folder_beside.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

// Makes, tests and enters folders and applies the rules for names, mostly through single system
// calls.
bool platform_make_directory(const char* path)
{
    return mkdir(path, 0777) == 0;
}

bool platform_is_folder(const char* path)
{
    struct stat status;
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

const char* platform_folder_beside_archive(const char* archive_path)
{
    return folder_beside_archive_text(archive_path, "/");
}

int platform_change_directory(const char* path)
{
    return chdir(path);
}

// The key is the name unchanged, so "A" and "a" stay different names.
std::string platform_name_key(const std::string& name)
{
    return name;
}

// The length is in bytes, not characters: 255 pass, 256 give ENAMETOOLONG.
int platform_name_error(const std::string& segment)
{
    // NAME_MAX of ext4, XFS, Btrfs and tmpfs alike.
    return segment.size() > 255 ? ENAMETOOLONG : 0;
}

// lstat does not follow a link, so a dangling one still counts as existing.
bool platform_path_exists(const char* path)
{
    struct stat status;
    return lstat(path, &status) == 0;
}
