// Writing one extracted entry (see output_file.h).
//
// The overwrite question concerns the file that is actually written: the
// name is rewritten first (without touching the file system), and the
// question comes before any directory of the entry is made. A refusal then
// leaves the output folder exactly as it was.
//
// No file is ever left half-written. A new file is created exclusively and
// removed again when a write or close fails, so that nothing of the entry
// stays. A file that is replaced is written beside its name (an unnamed or
// hidden temporary file in the same folder) and renamed over it only once
// complete, so that a failed write leaves the old content. Content that is
// already in a temporary file (a large entry, decoded before the question)
// is linked or renamed into place without being copied.
//
// Which errors a run reports, and where, stays what a plain open and write
// of the file give: the probe before a replacement reports what the open
// would have refused (a folder, a read-only file), and where no file can be
// made beside the target or renamed over it (a folder the process may not
// write, a sticky folder), the file is opened and written in place.
#include "output/output_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "output/output_path.h"

OverwriteAnswer overwrite_allowed(const char* path, OverwriteAnswers* answers)
{
    if (answers->overwrite_all)
        return OverwriteAnswer::allowed;
    // Anything at the path counts, a dangling link or a directory included:
    // writing there would replace it (or fail), so the user is asked first.
    if (!platform_path_exists(path))
        return OverwriteAnswer::allowed;

    if (answers->discard_typed_ahead) {
        answers->discard_typed_ahead = false;
        platform_discard_typed_ahead_keys();
    }
    if (printf("  the file already exists, do you want to overwrite it (y/N/a)? ") < 0 &&
        platform_broken_pipe_held())
        return OverwriteAnswer::output_broken;
    // One line of at most 15 characters; a longer line is left in the input
    // and answers the next question.
    char answer[16];
    int choice = 0;
    if (fgets(answer, sizeof answer, stdin) != nullptr)
        choice = tolower(static_cast<unsigned char>(answer[0]));
    if (choice == 'a') {
        answers->overwrite_all = true;
        return OverwriteAnswer::allowed;
    }
    return choice == 'y' ? OverwriteAnswer::allowed : OverwriteAnswer::refused;
}

namespace {

// The shortcut of the thread that writes in table order (workers writing
// ahead keep their own).
KnownFolder last_folder;

// Gives up the content's temporary file once writing has failed with
// `error_number`, and returns that error.
int fail(OutputContent* content, int error_number)
{
    if (content->temp != nullptr)
        (void)platform_temp_discard(content->temp);
    return error_number;
}

// Writes the content into the open descriptor `fd`: the bytes in memory, or
// a copy of the temporary file. 0, or the error of the write or copy that
// failed (or the one the content could not be made with).
int write_content(int fd, const OutputContent* content)
{
    if (content->failed_errno != 0)
        return content->failed_errno;
    if (content->temp != nullptr) {
        bool write_failed = false;
        uint64_t copied = platform_copy_range(content->temp->fd, 0, fd, content->temp_length,
                                              &write_failed);
        if (copied != content->temp_length)
            return write_failed ? errno : EIO;
        return 0;
    }
    return platform_write_all(fd, content->data, content->length) ? 0 : errno;
}

// Writes the content into the open descriptor `fd` and closes it. 0, or the
// error of the write, copy or close that failed (the descriptor is closed
// either way).
int fill_and_close(int fd, OutputContent* content)
{
    int error_number = write_content(fd, content);
    // A short write (a full disk, a file size limit) or a failed close would
    // otherwise leave a truncated file behind a run that reports success.
    if (platform_close(fd) != 0 && error_number == 0)
        error_number = errno;
    return error_number;
}

} // namespace

Placement place_new_output(const char* path, OutputContent* content)
{
    if (content->temp != nullptr && content->failed_errno == 0) {
        if (platform_temp_link(content->temp, path) == 0) {
            if (platform_temp_discard(content->temp) != 0) {
                int error_number = errno;
                (void)platform_remove_file(path);
                errno = error_number;
                return Placement::write_failed;
            }
            return Placement::placed;
        }
        // Another file system, or one without hard links: copy instead.
        if (errno != EXDEV && errno != EPERM)
            return Placement::not_opened;
    }
    int fd = platform_create_output(path);
    if (fd < 0)
        return Placement::not_opened;
    int error_number = fill_and_close(fd, content);
    if (error_number == 0)
        return Placement::placed;
    (void)platform_remove_file(path);
    errno = error_number;
    return Placement::write_failed;
}

namespace {

// Writes the content over the file at `path` in place, as a plain open
// would: the last resort, where nothing can be made beside the file. 0, or
// the error that failed it.
int replace_in_place(const char* path, OutputContent* content)
{
    int fd = platform_replace_output(path);
    if (fd < 0)
        return fail(content, errno);
    int error_number = fill_and_close(fd, content);
    if (error_number != 0) {
        (void)platform_remove_file(path);
        return fail(content, error_number);
    }
    return 0;
}

// Writes bytes in memory, or copies a temporary file that cannot be renamed
// from where it is, into a new temporary file beside `path`, and renames
// that over it. False (with errno set) where no such file can be made or
// renamed; a failed write is the run's error, in `*error_number`.
bool replace_through_new_temp(const char* path, OutputContent* content, int* error_number)
{
    PlatformTempFile beside;
    if (platform_temp_create(output_folder_of(path).c_str(), &beside) != 0)
        return false;
    *error_number = write_content(beside.fd, content);
    if (*error_number != 0) {
        (void)platform_temp_discard(&beside);
        *error_number = fail(content, *error_number);
        return true;
    }
    if (platform_temp_replace(&beside, path) != 0) {
        int replace_error = errno;
        (void)platform_temp_discard(&beside);
        errno = replace_error;
        return false;
    }
    if (platform_temp_discard(&beside) != 0)
        *error_number = fail(content, errno);
    return true;
}

// Replaces what is at `path` (the user allowed it) by the content. 0, or
// the error that failed it.
int replace_existing(const char* path, OutputContent* content)
{
    if (platform_probe_overwrite(path) != 0)
        return fail(content, errno);
    // Today's open would have succeeded and the write failed; the old file
    // is not touched.
    if (content->failed_errno != 0)
        return fail(content, content->failed_errno);
    if (content->temp != nullptr) {
        if (platform_temp_replace(content->temp, path) == 0) {
            if (platform_temp_discard(content->temp) != 0)
                return fail(content, errno);
            return 0;
        }
        if (errno != EXDEV)
            return replace_in_place(path, content);
    }
    int error_number = 0;
    if (!replace_through_new_temp(path, content, &error_number))
        return replace_in_place(path, content);
    return error_number;
}

OutputResult failure(int error_number)
{
    OutputResult result;
    result.kind = OutputResult::failed;
    result.error_number = error_number;
    return result;
}

// The result of a step that gives 0 or the error that failed it.
OutputResult outcome_of(int error_number)
{
    return error_number == 0 ? OutputResult() : failure(error_number);
}

// Every way to the file, but the last step of write_output.
//
// Most entries are new files in folders that exist or were just made. For
// them a single exclusive create (or link) does the work of the existence
// test, the directory making and the open at once: it succeeds only when
// nothing is at the path, in which case no question would be asked, and
// every folder on the way exists, so making them again would change nothing.
//
// When it fails because a folder is missing, nothing can be at the path
// either: that is the existence test, made before any folder. The folders are
// made, except those the last file's path shows to exist, and it is tried
// once more. Should that fail too, no question is due whatever is at the path
// now: it was made by this run (a name ending in a separator, "." or ".."
// names one of the folders just made), or a folder vanished since the last
// file. Writing then goes on as the full sequence does when nothing was there
// to ask about.
//
// Any other outcome of the first attempt (something is at the path, or the
// path cannot be created) takes the full sequence, which asks or reports
// exactly as it would have without this shortcut.
OutputResult place_output(char* path, OutputContent* content, OverwriteAnswers* answers)
{
    Placement placement = place_new_output(path, content);
    bool question_due = true;
    if (placement == Placement::not_opened && errno == ENOENT) {
        make_output_directories_after(path, last_folder.shared_length(path));
        placement = place_new_output(path, content);
        question_due = false;
    }
    if (placement == Placement::write_failed)
        return failure(fail(content, errno));
    if (placement == Placement::placed) {
        last_folder.remember(path);
        return OutputResult();
    }

    OverwriteAnswer answer =
        question_due ? overwrite_allowed(path, answers) : OverwriteAnswer::allowed;
    if (answer != OverwriteAnswer::allowed) {
        if (content->temp != nullptr)
            (void)platform_temp_discard(content->temp);
        OutputResult result;
        result.kind = answer == OverwriteAnswer::refused ? OutputResult::refused
                                                          : OutputResult::output_broken;
        return result;
    }
    make_output_directories(path);
    if (!platform_path_exists(path)) {
        if (place_new_output(path, content) != Placement::placed)
            return failure(fail(content, errno));
        return OutputResult();
    }
    return outcome_of(replace_existing(path, content));
}

} // namespace

OutputResult write_output(char* path, OutputContent* content, OverwriteAnswers* answers)
{
    OutputResult result = place_output(path, content, answers);
    // A temporary file that was copied rather than placed goes now.
    if (content->temp != nullptr)
        (void)platform_temp_discard(content->temp);
    return result;
}
