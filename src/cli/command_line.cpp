// The front end: banner, options, the run sequence and the summary line.
//
// The command line is options followed by the archive path, and the last
// argument is always the archive path, whatever it looks like. Options are
// exactly two characters, "-" or "/" and one case-sensitive letter; -d, -f and
// -j take the next argument as their value even when that is the last one,
// which then serves as value and archive path at once.
#include "cli/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/archive_reader.h"
#include "extract/table_walk.h"
#include "cli/archive_drops.h"
#include "cli/checked_io.h"
#include "cli/dropped_items.h"
#include "cli/help_request.h"
#include "cli/option_shape.h"
#include "cli/own_window.h"
#include "platform/platform.h"
#include "version.h"

namespace {

// Written with one fwrite of its exact length. It ends with an empty line and
// holds no empty line before that, so "\n\n" marks its end.
const char banner[] = "\n"
                      "unveq " UNVEQ_VERSION " - lists and extracts the files of VEQ archives\n"
                      "written by the unveq developers\n"
                      "problems, questions and archives it cannot read:\n"
                      "please report them on the issue tracker of the unveq project\n"
                      "\n";

const char usage[] =
    "\nUsage: %s [options] <file.VEQ>\n\n"
    "Options:\n"
    "-l      list files without extracting them\n"
    "-t      test the files: unpack every one without writing anything\n"
    "-d DIR  specify the output directory (default is the current one)\n"
    "-f \"W\"  extract only the files which match the wildcard W like \"*.dds\"\n"
    "-m      force the parsing of old file format without guessing\n"
    "-M      force the parsing of new file format without guessing\n"
    "-j N    extract with N workers at once (default is one per core, up to 10)\n"
    "\n";

// What the Windows build adds to the usage: Explorer's way of using it.
const char windows_usage_lines[] =
    "In Explorer, drop archives on unveq.exe: each is extracted into a new\n"
    "folder beside it, named after it. README.txt tells more.\n"
    "\n";

// The option letters, case-sensitive.
const char option_letters[] = "ltdfmMj";

// Parses the options in argv[1] up to (not including) the last argument,
// which is the archive path; `output_dir` receives the -d value. A later
// option overrides an earlier one of its kind. Exits with status 1 on an
// argument that is not an option.
void parse_options(int argc, char** argv, const char** output_dir)
{
    int last_index = argc - 1;
    int index = 1;
    for (;;) {
        const char* argument = argv[index];
        if (!has_option_shape(argument, option_letters))
            reject_argument(argument);
        switch (argument[1]) {
        case 'l':
            settings.list_only = 1;
            settings.test_only = 0;
            break;
        case 't':
            // Listing and testing are two answers to one question, what the
            // run does with the entries: the later one given wins.
            settings.test_only = 1;
            settings.list_only = 0;
            break;
        case 'd':
            // The loop only goes on while index < last_index, so the value
            // is at most the last argument.
            ++index;
            *output_dir = argv[index];
            break;
        case 'f':
            ++index;
            settings.name_pattern = argv[index];
            break;
        case 'm':
            settings.format_mode = 1;
            break;
        case 'M':
            settings.format_mode = -1;
            break;
        case 'j':
            ++index;
            // A whole number of workers from 1 to max_worker_count.
            settings.worker_count = parse_number(argv[index], max_worker_count);
            if (settings.worker_count < 1)
                reject_argument(argv[index]);
            break;
        }
        ++index;
        if (index >= last_index)
            break;
    }
}

// The output folder for an archive dropped on the program: the folder
// beside it. For what is no archive, one sentence ends the run, and nothing
// is made.
const char* folder_for_dropped_archive(const char* archive_path)
{
    const std::string not_an_archive = why_not_an_archive(archive_path);
    if (!not_an_archive.empty()) {
        printf("%s\n", not_an_archive.c_str());
        exit(1);
    }
    return platform_folder_beside_archive(archive_path);
}

} // namespace

int run_command_line(int argc, char** argv)
{
    platform_command_line(&argc, &argv);
    platform_guard_standard_descriptors();
    setvbuf(stdout, nullptr, _IONBF, 0);
    const HelpRequest help = help_request(argc, argv);
    if (help == HelpRequest::version)
        print_version_and_exit("unveq");
    const OwnWindowRun window =
        plan_own_window_run(platform_console_is_own(), platform_run_is_for_a_drop(), argc,
                            argc > 1 && may_be_dropped(argv[1]));
    if (window.hold_window)
        hold_window_until_enter(argc < 2 || help == HelpRequest::usage);
    if (window.show_banner)
        fwrite(banner, 1, sizeof banner - 1, stdout);

    if (argc < 2 || help == HelpRequest::usage) {
        // A process may be started with an empty argument vector.
        print_usage(usage, windows_usage_lines, usage_program_path(argc, argv, "unveq"));
        exit(help == HelpRequest::usage ? 0 : 1);
    }
    if (window.several_drops)
        extract_each_dropped_archive(argc, argv);
    const char* output_dir = nullptr;
    // With a single argument there are no options: a lone "-l" names the
    // archive.
    if (argc > 2)
        parse_options(argc, argv, &output_dir);
    const char* archive_path = argv[argc - 1];
    if (window.extract_beside_archive)
        output_dir = folder_for_dropped_archive(archive_path);
    // Someone sits at a window of the run's own: keys pressed while it
    // starts answer nothing, and a run that writes files tells how it ended
    // early.
    const bool window_of_its_own = window.hold_window || window.extract_beside_archive;
    settings.discard_typed_ahead = window_of_its_own;

    printf("- open %s\n", archive_path);
    FILE* archive = platform_open_archive(archive_path);
    if (archive == nullptr)
        fatal_error();

    // Opened before the directory change, so a relative archive path means
    // what it meant where the tool was started. A run that writes nothing
    // has no use for the folder and does not enter it.
    const bool writes_files = !settings.list_only && !settings.test_only;
    if (window_of_its_own && writes_files)
        explain_an_early_end(output_dir);
    if (output_dir != nullptr && writes_files) {
        printf("- set output folder %s\n", output_dir);
        // The folder beside the archive is made if missing; one named with
        // -d must exist.
        if (window.extract_beside_archive && !platform_make_directory(output_dir) &&
            errno != EEXIST)
            fatal_error();
        if (platform_change_directory(output_dir) != 0)
            fatal_error();
    }

    // The run's early end, whatever it is, is shown here, once the engine
    // has joined its workers and taken back what they wrote ahead.
    end_in_order_at_exit();
    uint32_t entry_count = 0;
    if (EarlyEnd end = parse_archive(archive, &entry_count))
        end_run_early(end);
    fclose(archive);
    printf("\n- %u files in the archive\n", static_cast<unsigned>(entry_count));
    note_run_completed();
    return 0;
}
