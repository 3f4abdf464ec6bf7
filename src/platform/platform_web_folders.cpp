// Web implementation of folders and paths (see platform_folders.h): the
// folders of the output tree the run makes (platform_web_tree.h), each also
// made by the page as the run makes it.
#include "platform/platform_folders.h"
#include "platform/folder_beside.h"
#include "platform/platform_web_tree.h"

#include <emscripten.h>
#include <errno.h>
#include <string.h>

#include <string>

using namespace web_platform;

// The host's side (web/worker.js): the page makes each folder as the run
// makes it.
EM_JS(void, web_host_folder_made, (const char* path), {
    var end = path;
    while (HEAPU8[end]) ++end;
    Module.unveqHost.folderMade(HEAPU8.slice(path, end));
});

bool platform_make_directory(const char* path)
{
    std::string name = tree_key(path);
    if (is_folder(name) || files.count(name) != 0 || check_folder_of(name) != 0)
        return false;
    folders.insert(name);
    web_host_folder_made(path);
    return true;
}

bool platform_is_folder(const char* path)
{
    // The page is given files, never folders.
    (void)path;
    return false;
}

const char* platform_folder_beside_archive(const char* archive_path)
{
    return folder_beside_archive_text(archive_path, "/");
}

int platform_change_directory(const char* path)
{
    // The page saves into the folder it was given; it never names another.
    if (strcmp(path, ".") == 0)
        return 0;
    errno = ENOENT;
    return -1;
}

std::string platform_name_key(const std::string& name)
{
    return name;
}

int platform_name_error(const std::string& segment)
{
    // The tree kept here holds names of any length.
    (void)segment;
    return 0;
}

bool platform_path_exists(const char* path)
{
    std::string name = tree_key(path);
    return is_folder(name) || files.count(name) != 0;
}
