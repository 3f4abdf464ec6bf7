// The folder an archive dropped on the program is extracted into, shared by
// both platform files: beside the archive, named after it without its
// extension, the way a desktop's own "extract here" names it
// ("C:\games\data.veq" gives "C:\games\data"). The rule works on characters
// of either width, so the Windows file applies it to the wide path (a
// backslash may be the second byte of a double-byte ANSI character, never of
// a wide one).
#pragma once

#include <string>

// Text put after a name that has no extension to drop, so that the folder
// does not take the archive's own name.
constexpr const char folder_beside_suffix[] = "_files";

// The folder for `archive`. `separators` are the characters that end a
// folder in a path ("/" on POSIX, "\\/" and the ":" of a drive on
// Windows). The extension is what follows the name's last dot, unless that
// dot starts the name; dots and spaces it leaves at the end are dropped too,
// as Windows would drop them. A name with nothing left is given the suffix
// instead.
template <class Char>
std::basic_string<Char> folder_beside_archive(const std::basic_string<Char>& archive,
                                              const std::basic_string<Char>& separators)
{
    using String = std::basic_string<Char>;
    const size_t last_separator = archive.find_last_of(separators);
    const size_t name_start = last_separator == String::npos ? 0 : last_separator + 1;
    const size_t dot = archive.find_last_of(Char('.'));
    String folder = archive;
    if (dot != String::npos && dot > name_start)
        folder.erase(dot);
    while (folder.size() > name_start &&
           (folder.back() == Char('.') || folder.back() == Char(' ')))
        folder.pop_back();
    if (folder.size() == name_start || folder == archive) {
        folder = archive;
        for (const char* suffix = folder_beside_suffix; *suffix != '\0'; ++suffix)
            folder += Char(*suffix);
    }
    return folder;
}

// The same folder for a narrow path, kept in a text that is never destroyed,
// so the pointer it returns outlives every use, exit handlers included. Each
// call replaces the text of the one before.
inline const char* folder_beside_archive_text(const char* archive, const char* separators)
{
    static std::string& folder = *new std::string;
    folder = folder_beside_archive<char>(archive, separators);
    return folder.c_str();
}
