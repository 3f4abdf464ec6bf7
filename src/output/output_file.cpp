// Writing one extracted entry (see output_file.h).
//
// The overwrite question concerns the file that is actually written: the
// rewritten path is worked out on a copy of the name first, so the question
// comes before any directory of the entry is made. A refusal then leaves the
// output folder exactly as it was.
#include "output/output_file.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/checked_io.h"
#include "cli/platform.h"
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

void write_output_file(char* name, const uint8_t* data, uint32_t length)
{
    confirm_overwrite(final_output_path(name).c_str());
    int start = rewrite_output_path(name);

    FILE* file = platform_open_output(name + start);
    if (file == nullptr)
        fatal_error();
    // A short write (a full disk, a file size limit) or a failed close would
    // otherwise leave a truncated file behind a run that reports success.
    if (length > 0 && fwrite(data, 1, length, file) != length)
        fatal_error();
    if (fclose(file) != 0)
        fatal_error();
}
