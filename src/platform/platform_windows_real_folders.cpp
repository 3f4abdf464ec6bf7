// Windows implementation of identities and real folders (see
// platform_real_folders.h).
#include "platform/platform_real_folders.h"
#include "platform/platform_files.h"
#include "platform/platform_folders.h"
#include "platform/platform_windows_shared.h"

#include <windows.h>

#include <errno.h>

#include <string>

using namespace windows_platform;

namespace {

// A file's identity is its volume's serial number and its file index, which
// every name of the file shares.
int identity_of_handle(HANDLE handle, PlatformFileIdentity* identity)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information)) {
        set_errno_from_last_error();
        return -1;
    }
    identity->device = information.dwVolumeSerialNumber;
    identity->file = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) |
                     information.nFileIndexLow;
    return 0;
}

// Windows says "path not found" both when a folder on the way is missing
// and when one is a file; the interface tells the second apart (ENOTDIR),
// so the nearest thing on the way that exists is looked at.
bool file_on_the_way(const std::wstring& path)
{
    for (size_t end = path.rfind(L'\\'); end != std::wstring::npos && end > 4;
         end = path.rfind(L'\\', end - 1)) {
        DWORD attributes = GetFileAttributesW(path.substr(0, end).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES)
            return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    }
    return false;
}

} // namespace

int platform_path_identity(const char* path, PlatformFileIdentity* identity, bool* is_link)
{
    std::wstring wide = output_path(path);
    HANDLE handle = open_for_attributes(wide);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        errno = error == ERROR_PATH_NOT_FOUND && file_on_the_way(wide) ? ENOTDIR
                                                                       : errno_for(error);
        return -1;
    }
    int result = identity_of_handle(handle, identity);
    CloseHandle(handle);
    if (result == 0 && is_link != nullptr)
        *is_link = look_at(wide).is_link();
    return result;
}

// Real folders by name. Windows opens paths, not names relative to an open
// folder, so a folder is its path below the output folder; that every
// folder on it is a real one was seen as each was opened, and only this
// run changes the output tree.

namespace {

std::string path_in(const PlatformFolder& parent, const char* name)
{
    return parent.path.empty() ? std::string(name) : parent.path + "\\" + name;
}

} // namespace

PlatformFolder platform_output_root()
{
    return PlatformFolder();
}

int platform_open_folder_in(const PlatformFolder& parent, const char* name,
                            PlatformFolder* folder, PlatformFileIdentity* identity)
{
    std::string path = path_in(parent, name);
    std::wstring wide = output_path(path.c_str());
    ExistingEntry existing = look_at(wide);
    if (!existing.exists) {
        errno = ENOENT;
        return -1;
    }
    // Any reparse point is refused, links and mounted folders alike.
    if (!existing.is_folder() || existing.is_reparse_point()) {
        errno = ENOTDIR;
        return -1;
    }
    HANDLE handle = open_for_attributes(wide);
    if (handle == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
        return -1;
    }
    int result = identity_of_handle(handle, identity);
    CloseHandle(handle);
    if (result != 0)
        return -1;
    folder->path = std::move(path);
    folder->open = true;
    return 0;
}

void platform_close_folder(PlatformFolder* folder)
{
    folder->path.clear();
    folder->open = false;
}

int platform_make_folder_in(const PlatformFolder& parent, const char* name)
{
    return platform_make_directory(path_in(parent, name).c_str()) ? 0 : -1;
}

int platform_create_in(const PlatformFolder& parent, const char* name)
{
    return platform_create_output(path_in(parent, name).c_str());
}

int platform_descriptor_identity(int fd, PlatformFileIdentity* identity)
{
    return identity_of_handle(handle_of(fd), identity);
}

int platform_identity_in(const PlatformFolder& parent, const char* name,
                         PlatformFileIdentity* identity)
{
    return platform_path_identity(path_in(parent, name).c_str(), identity);
}

int platform_remove_in(const PlatformFolder& parent, const char* name, bool is_folder)
{
    std::wstring wide = output_path(path_in(parent, name).c_str());
    if (!(is_folder ? RemoveDirectoryW(wide.c_str()) : DeleteFileW(wide.c_str()))) {
        set_errno_from_last_error();
        return -1;
    }
    return 0;
}
