// The folder an archive dropped on the program is extracted into: the
// naming rule, as each system's separators apply it, in both widths.
#include <gtest/gtest.h>

#include <string>

#include "platform/folder_beside.h"

namespace {

struct FolderCase {
    const char* archive;
    const char* folder;
};

// Windows separators: "\", "/" and the ":" of a drive.
const FolderCase windows_cases[] = {
    {"C:\\games\\data.veq", "C:\\games\\data"},
    {"C:\\games\\data.part1.veq", "C:\\games\\data.part1"},
    {"C:/games/DATA.VEQ", "C:/games/DATA"},
    {"data.veq", "data"},
    {"D:data.veq", "D:data"},
    // No extension: the folder cannot take the archive's own name.
    {"C:\\games\\data", "C:\\games\\data_files"},
    {"C:\\my.games\\data", "C:\\my.games\\data_files"},
    // A leading dot starts a name, it does not start an extension.
    {"C:\\games\\.veq", "C:\\games\\.veq_files"},
    // Dots and spaces Windows would drop from the folder's name.
    {"C:\\games\\data .veq", "C:\\games\\data"},
    {"C:\\games\\data..veq", "C:\\games\\data"},
    {"C:\\games\\ .veq", "C:\\games\\ .veq_files"},
};

TEST(FolderBesideArchive, WindowsNames)
{
    for (const FolderCase& test : windows_cases) {
        EXPECT_EQ(folder_beside_archive<char>(test.archive, "\\/:"), test.folder) << test.archive;
        const std::string archive = test.archive, folder = test.folder;
        EXPECT_EQ(folder_beside_archive<wchar_t>(std::wstring(archive.begin(), archive.end()),
                                                 L"\\/:"),
                  std::wstring(folder.begin(), folder.end()))
            << test.archive;
    }
}

// POSIX separators: "/" alone, so a backslash is part of a name.
const FolderCase posix_cases[] = {
    {"/home/me/data.veq", "/home/me/data"},
    {"a.b/data", "a.b/data_files"},
    {"dir\\data.veq", "dir\\data"},
    {"a\\b.c\\d", "a\\b"},
};

TEST(FolderBesideArchive, PosixNames)
{
    for (const FolderCase& test : posix_cases)
        EXPECT_EQ(folder_beside_archive<char>(test.archive, "/"), test.folder) << test.archive;
}

} // namespace
