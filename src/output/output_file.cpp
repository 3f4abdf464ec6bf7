// Writing one extracted entry (see output_file.h).
//
// The overwrite question concerns the file that is actually written: the
// name is rewritten first (without touching the file system), and the
// question comes before any directory of the entry is made. A refusal then
// leaves the output folder exactly as it was.
#include "output/output_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/checked_io.h"
#include "platform/platform.h"
#include "output/output_path.h"

void confirm_overwrite(const char* path)
{
    if (settings.overwrite_all)
        return;
    // Anything at the path counts, a dangling link or a directory included:
    // writing there would replace it (or fail), so the user is asked first.
    if (!platform_path_exists(path))
        return;

    printf("  the file already exists, do you want to overwrite it (y/N/a)? ");
    // One line of at most 15 characters; a longer line is left in the input
    // and answers the next question.
    char answer[16];
    if (fgets(answer, sizeof answer, stdin) == nullptr)
        exit(1);
    int choice = tolower(static_cast<unsigned char>(answer[0]));
    if (choice == 'a') {
        settings.overwrite_all = 1;
        return;
    }
    if (choice != 'y')
        exit(1);
}

namespace {

// The full sequence once writing is allowed: the directories of the path,
// then an open that replaces whatever link or file is there. Returns a
// descriptor, or -1 with errno set.
int open_allowed(char* path)
{
    make_output_directories(path);
    return platform_replace_output(path);
}

// The full sequence: the question about an existing file, then open_allowed.
int open_after_question(char* path)
{
    confirm_overwrite(path);
    return open_allowed(path);
}

// The folder of the last file created, which existed then: its path up to
// (not including) the last separator, or empty.
std::string last_folder;

void remember_folder(const char* path)
{
    const char* last_separator = strrchr(path, platform_directory_separator);
    last_folder.assign(path, last_separator == nullptr ? 0 : last_separator - path);
}

// The length of the longest folder prefix of `path` that is also a folder
// prefix of the last file's folder: it ends where both have a separator or
// where that folder ends.
size_t known_folder_length(const char* path)
{
    size_t known = 0;
    size_t index = 0;
    for (; index < last_folder.size() && path[index] == last_folder[index]; ++index) {
        if (path[index] == platform_directory_separator)
            known = index;
    }
    if (index == last_folder.size() && path[index] == platform_directory_separator)
        known = index;
    return known;
}

// Most entries are new files in folders that exist or were just made. For
// them a single exclusive create does the work of the existence test, the
// directory making and the open at once: it succeeds only when nothing is at
// the path, in which case no question would be asked, and every folder on
// the way exists, so making them again would change nothing.
//
// When the create fails because a folder is missing, nothing can be at the
// path either: that is the existence test, made before any folder. The
// folders are made, except those the last file's path shows to exist, and
// the create is tried once more. Should that fail too, no question is due
// whatever is at the path now: it was made by this run (a name ending in a
// separator, "." or ".." names one of the folders just made), or a folder
// vanished since the last file. The open then goes on as the full sequence
// does when nothing was there to ask about.
//
// Any other outcome of the first create (something is at the path, or the
// path cannot be created) takes the full sequence, which asks or reports
// exactly as it would have without this shortcut.
int open_output(char* path)
{
    int fd = platform_create_output(path);
    if (fd < 0 && errno != ENOENT)
        return open_after_question(path);
    if (fd < 0) {
        make_output_directories_after(path, known_folder_length(path));
        fd = platform_create_output(path);
    }
    if (fd < 0)
        return open_allowed(path);
    remember_folder(path);
    return fd;
}

} // namespace

void write_output_file(const char* name, const uint8_t* data, uint32_t length)
{
    char path[output_path_capacity];
    int start = rewrite_output_name(name, path);
    int fd = open_output(path + start);
    if (fd < 0)
        fatal_error();
    // A short write (a full disk, a file size limit) or a failed close would
    // otherwise leave a truncated file behind a run that reports success.
    if (!platform_write_all(fd, data, length))
        fatal_error();
    if (platform_close(fd) != 0)
        fatal_error();
}
