// Windows implementation of folders and paths (see platform_folders.h).
#include "platform/platform_folders.h"
#include "platform/folder_beside.h"
#include "platform/platform_windows_shared.h"

#include <windows.h>

#include <errno.h>

#include <string>

using namespace windows_platform;

// Makes and tests folders, keeps the output folder that relative output paths start from, and
// turns names into comparison keys. platform_change_directory has to run before the calls that go
// through output_path if they are to land in the chosen folder.
bool platform_make_directory(const char* path)
{
    if (!CreateDirectoryW(output_path(path).c_str(), nullptr)) {
        set_errno_from_last_error();
        return false;
    }
    return true;
}

bool platform_is_folder(const char* path)
{
    DWORD attributes = GetFileAttributesW(long_form(wide_path(path)).c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so it must be ruled out
    // first or a missing path would pass as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The result points into shared storage and holds only until the next call, which overwrites it.
// The wide spelling is kept too, since the ANSI one can lose characters.
const char* platform_folder_beside_archive(const char* archive_path)
{
    if (folder_beside == nullptr)
        folder_beside = new FolderBeside;
    folder_beside->wide = folder_beside_archive<wchar_t>(wide_path(archive_path), L"\\/:");
    folder_beside->ansi = to_ansi(folder_beside->wide.c_str());
    return folder_beside->ansi.c_str();
}

int platform_change_directory(const char* path)
{
    std::wstring folder = long_form(wide_path(path));
    DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        set_errno_from_last_error();
        return -1;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        errno = ENOTDIR;
        return -1;
    }
    // Stored only after both checks, so a failed call leaves the earlier output folder in force.
    chosen_output_folder = folder;
    return 0;
}

// Names differing only in case get the same key. It holds raw UTF-16 bytes, so "a" gives 0x41
// 0x00: compare it by length, not as a C string. If the mapping fails, the name's own case is
// kept.
std::string platform_name_key(const std::string& name)
{
    std::wstring wide = from_code_page(CP_ACP, name.c_str());
    if (!wide.empty()) {
        int length = static_cast<int>(wide.size());
        std::wstring upper(wide.size(), L'\0');
        if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(), length,
                          &upper[0], length, nullptr, nullptr, 0) == length)
            wide = upper;
    }
    return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
}

int platform_name_error(const std::string& segment)
{
    // A name of the file system holds at most 255 UTF-16 units; a longer one
    // is an invalid name, which is reported as a path not found.
    return from_code_page(CP_ACP, segment.c_str()).size() > 255 ? ENOENT : 0;
}

bool platform_path_exists(const char* path)
{
    // A trailing separator asks for a folder, so a plain file of that name does not count.
    if (ends_in_separator(path)) {
        ExistingEntry existing = look_at(output_path(path));
        return existing.exists && existing.is_folder();
    }
    // The attributes are those of a link itself, not of its target.
    return GetFileAttributesW(output_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}
