// What the Windows platform files share: the mapping of Windows errors to
// errno values, code page conversions, the wide "\\?\" forms of paths (see
// platform_windows_files.cpp for why every path takes that form), the output
// folder relative paths are taken from, and descriptors that are handles.
// Only the platform_windows_*.cpp files include it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace windows_platform {

// The errno value closest to a Windows error, for perror's text, and the
// same for the calling thread's last error.
int errno_for(DWORD error);
void set_errno_from_last_error();

// The wide form of a text in `code_page`, and back ("?" for a character the
// code page lacks); to_ansi is the latter for the ANSI code page.
std::wstring from_code_page(UINT code_page, const char* text);
std::string to_code_page(UINT code_page, const wchar_t* wide);
std::string to_ansi(const wchar_t* wide);

// The arguments of platform_command_line, both forms, and the vector it
// hands to the front end.
extern std::vector<std::wstring> wide_arguments;
extern std::vector<std::string> ansi_arguments;
extern std::vector<char*> argument_vector;

// The folder beside the archive (platform_folder_beside_archive), both
// forms, once it is asked for. Never destroyed: output paths are still
// formed while the process exits, by the take-back of files written ahead
// and by workers that have not stopped yet.
struct FolderBeside {
    std::wstring wide;
    std::string ansi;
};
extern FolderBeside* folder_beside;

// The wide form of an output path: that of the folder beside the archive,
// or the ANSI bytes converted.
std::wstring wide_output_path(const char* path);

// The wide form of a path: the wide original of a command-line argument, or
// as wide_output_path. Only for the front end's calls, made before any other
// thread starts or the process exits.
std::wstring wide_path(const char* path);

bool is_separator(wchar_t character);
bool starts_with(const std::wstring& text, const wchar_t* prefix);
bool is_absolute(const std::wstring& path);

// The "\\?\" form of any path, resolved by the system's ordinary rules
// against the process's current directory. Paths already in a namespace
// form ("\\?\", "\\.\") are taken as they are.
std::wstring long_form(const std::wstring& path);

// The folder relative output paths are taken from, in "\\?\" form: the one
// platform_change_directory chose (chosen_output_folder), or else the
// current directory when the first output path was formed.
extern std::wstring chosen_output_folder;
const std::wstring& output_folder();

// Appends `relative` to `folder` with one "\" between segments: "/" and
// runs of separators become a single "\", and a trailing one is dropped.
std::wstring joined_path(const std::wstring& folder, const std::wstring& relative);

// The "\\?\" path the system is given for an output path (ANSI bytes,
// normally relative to the output folder).
std::wstring output_path(const char* path);

// Descriptors are the values of handles.
int descriptor_of(HANDLE handle);
HANDLE handle_of(int fd);
// The handle of the stream's own descriptor (INVALID_HANDLE_VALUE if none).
HANDLE stream_handle_of(FILE* file);

// Opens an output file for writing; without following a link at the final
// path unless `follow_reparse_point`. -1 with errno set.
int open_output(const std::wstring& path, DWORD disposition, bool follow_reparse_point = false);

// What is at a path, looked at without following a link.
struct ExistingEntry {
    bool exists;
    DWORD attributes;
    DWORD reparse_tag; // for a reparse point
    DWORD link_count;  // names of a file

    // What the attributes say, for an entry that exists.
    bool is_folder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    bool is_reparse_point() const { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
    // Links (symbolic links, junctions) are the reparse points the system
    // calls name surrogates; any other reparse point (a file whose data a
    // driver provides, such as a cloud placeholder) is a file like any other.
    bool is_link() const { return is_reparse_point() && IsReparseTagNameSurrogate(reparse_tag); }
    bool is_hard_linked() const { return !is_folder() && link_count > 1; }
};

// Opens what is at `path` for its attributes only, without following a link
// at the path: an open for them is not refused by other programs' sharing
// modes. Folders open only with backup semantics.
HANDLE open_for_attributes(const std::wstring& path);
ExistingEntry look_at(const std::wstring& path);

bool ends_in_separator(const char* path);

// The error a path that ends in a separator gives where a file is made,
// opened or replaced, as POSIX gives it (see platform_windows_shared.cpp);
// 0 for any other path.
int folder_path_error(const char* path);

// Sets errno; -1.
int fail_with(int error_number);

// The position `position` in the form a read or write at an offset takes.
OVERLAPPED overlapped_at(uint64_t position);

// Reads up to `length` bytes at `offset` through `handle`; the count read.
uint32_t read_at(HANDLE handle, uint64_t offset, uint8_t* destination, uint32_t length);

} // namespace windows_platform
