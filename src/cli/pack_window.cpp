// veqpack started from Explorer (see pack_window.h).
#include "cli/pack_window.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "cli/dropped_items.h"
#include "cli/own_window.h"
#include "platform/platform.h"

const char pack_usage_windows_lines[] =
    "In Explorer, drop a folder on veqpack.exe: it is packed into a new\n"
    "archive beside it, named after it with .veq added. README.txt tells more.\n"
    "\n";

namespace {

// The archive beside `folder`: its path without the separators it may end
// with, and ".veq"; empty for a whole drive ("C:\\"), which has no place
// beside it ("C:.veq" would be a file of the drive's current folder).
std::string archive_beside(const char* folder)
{
    std::string archive = folder;
    while (!archive.empty() && (archive.back() == '\\' || archive.back() == '/'))
        archive.pop_back();
    if (archive.empty() || archive.back() == ':')
        return "";
    return archive + ".veq";
}

// Asks whether the existing `archive` may be replaced; the answer is one
// line, and only "y" (either case) replaces it.
bool replacing_allowed(const std::string& archive)
{
    platform_discard_typed_ahead_keys();
    printf("%s already exists, do you want to replace it (y/N)? ", archive.c_str());
    char answer[16];
    if (fgets(answer, sizeof answer, stdin) == nullptr) {
        putchar('\n');
        return false;
    }
    return tolower(static_cast<unsigned char>(answer[0])) == 'y';
}

DropOutcome pack_dropped_folder(const char* folder)
{
    DropOutcome outcome;
    if (!platform_is_folder(folder)) {
        outcome.line = std::string(folder) + " is not a folder: drop a folder to pack it";
        printf("%s\n", outcome.line.c_str());
        return outcome;
    }
    const std::string archive = archive_beside(folder);
    if (archive.empty()) {
        outcome.line = std::string(folder) + " is a whole drive: drop a folder to pack it";
        printf("%s\n", outcome.line.c_str());
        return outcome;
    }
    if (platform_path_exists(archive.c_str()) && !replacing_allowed(archive)) {
        outcome.line = archive + " was left as it was";
        return outcome;
    }
    int status = platform_run_for_a_drop({folder, archive.c_str()});
    return outcome_of_run(folder, status, std::string(folder) + ": packed into " + archive);
}

} // namespace

HelpRequest start_pack_run(int argc, char** argv, const char* banner, size_t banner_length)
{
    const HelpRequest help = help_request(argc, argv);
    if (help == HelpRequest::version)
        print_version_and_exit("veqpack");
    const bool own_window = platform_console_is_own();
    if (own_window)
        hold_window_until_enter(argc < 2 || help == HelpRequest::usage);
    if (!platform_run_is_for_a_drop())
        fwrite(banner, 1, banner_length, stdout);
    // Dropped folders are whole paths, never options; a command line typed
    // with options keeps its plain run, in a window of its own too.
    if (own_window && argc >= 2 && help == HelpRequest::none &&
        may_be_dropped(argv[1]))
        handle_each_drop(argc, argv, pack_dropped_folder);
    return help;
}
