// veqpack's front end.
//
// The command line is options followed by the folder and the archive, the
// last two arguments whatever they look like. Options are unveq's kind:
// exactly two characters, "-" or "/" and one case-sensitive letter; -c, -z,
// -j and -L take the next argument as their value. -m, -M and -r only mean
// something with -L, and the options that choose a layout or a method
// contradict it: -L takes those from the original.
#include "cli/pack_command_line.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/checked_io.h"
#include "cli/option_shape.h"
#include "pack/archive_packer.h"
#include "pack/folder_walk.h"
#include "pack/like_archive.h"
#include "cli/pack_window.h"
#include "pack/plan_limits.h"
#include "platform/platform.h"
#include "version.h"

namespace {

const char banner[] = "\n"
                      "veqpack " UNVEQ_VERSION " - packs a folder into a VEQ archive\n"
                      "written by the unveq developers\n"
                      "problems, questions and archives it cannot rebuild:\n"
                      "please report them on the issue tracker of the unveq project\n"
                      "\n";

const char usage[] =
    "\nUsage: %s [options] <folder> <file.VEQ>\n\n"
    "Options:\n"
    "-o      write the old file format, with 128-byte names\n"
    "-s      write the old file format, with 16-byte names\n"
    "-b      write big-endian numbers (new format only)\n"
    "-x      give every entry a marker byte (new format only)\n"
    "-c M    compress with M: deflate (default), zlib, lzw or store\n"
    "-z N    deflate level N from 0 to 9 (default 6)\n"
    "-j N    pack with N workers at once (default is one per core)\n"
    "-L ARC  rebuild like the archive ARC: its format, order, names and methods\n"
    "-m      with -L: read ARC as the old file format (as unveq -m)\n"
    "-M      with -L: read ARC as the new file format (as unveq -M)\n"
    "-r      with -L: drop the entries whose file is missing from the folder\n"
    "\n";

const char option_letters[] = "osbxczjLmMr";

// An argument of the command line that is no option, or no value of its
// option: worded as unveq words its own.
PackError wrong_argument(const char* argument)
{
    return PackError{PackErrorKind::options, std::string("wrong argument (") + argument + ")",
                     argument};
}

PackError option_error(const char* option, const char* why)
{
    return PackError{PackErrorKind::options, std::string(option) + why, option};
}

// The method named `value`; false when none is.
bool parse_method(const char* value, PackMethod* chosen)
{
    const PackMethod methods[] = {PackMethod::raw_deflate, PackMethod::zlib_deflate,
                                  PackMethod::lzw, PackMethod::stored};
    for (PackMethod method : methods) {
        if (strcmp(value, method_name(method)) == 0) {
            *chosen = method;
            return true;
        }
    }
    return false;
}

// Parses argv[1] up to the last two arguments, the folder and the archive.
// Each option as given goes to `given`, for check_option_pairs. Returns the
// first wrong argument, or none.
PackError parse_options(int argc, char** argv, PackSettings* settings,
                        std::vector<const char*>* given)
{
    int first_path = argc - 2;
    for (int index = 1; index < first_path; ++index) {
        const char* argument = argv[index];
        if (!has_option_shape(argument, option_letters))
            return wrong_argument(argument);
        char letter = argument[1];
        bool takes_value = strchr("czjL", letter) != nullptr;
        if (takes_value && index + 1 >= first_path)
            return wrong_argument(argument);
        const char* value = takes_value ? argv[++index] : nullptr;
        switch (letter) {
        case 'o':
            settings->shape.old_generation = true;
            settings->shape.name_field_length = veq_format::wide_name_field;
            break;
        case 's':
            settings->shape.old_generation = true;
            settings->shape.name_field_length = veq_format::short_name_field;
            break;
        case 'b':
            settings->shape.big_endian = true;
            break;
        case 'x':
            settings->shape.extra_byte_layout = true;
            break;
        case 'c':
            if (!parse_method(value, &settings->method))
                return wrong_argument(value);
            break;
        case 'z':
            settings->level = parse_number(value, 9);
            if (settings->level < 0)
                return wrong_argument(value);
            break;
        case 'j': {
            int workers = parse_number(value, max_worker_count);
            if (workers < 1)
                return wrong_argument(value);
            settings->worker_count = static_cast<unsigned>(workers);
            break;
        }
        case 'L':
            settings->like_path = value;
            break;
        case 'm':
            settings->like_format_mode = 1;
            break;
        case 'M':
            settings->like_format_mode = -1;
            break;
        case 'r':
            settings->drop_missing = true;
            break;
        }
        given->push_back(argument);
    }
    return PackError();
}

// The options a command line gave, checked against each other once all
// are read: -L rebuilds like the original, so the options that choose the
// layout or the method contradict it, and those that only steer -L mean
// nothing without it. Returns the first contradiction, or none.
PackError check_option_pairs(const PackSettings& settings, const std::vector<const char*>& given)
{
    bool like = !settings.like_path.empty();
    for (const char* option : given) {
        char letter = option[1];
        if (like && strchr("cbosx", letter) != nullptr)
            return option_error(option, " does not go with -L, which rebuilds like the original");
        if (!like && strchr("mMr", letter) != nullptr)
            return option_error(option, " goes only with -L");
    }
    if (settings.shape.old_generation && settings.shape.extra_byte_layout)
        return wrong_argument("-x");
    return PackError();
}

// The run of settings, once its options are sound: the plan, its limits,
// the archive. The plan, and the work that came with it (a copy of the
// original made ahead), is gone when this returns.
PackError pack_as_set(const PackSettings& settings)
{
    printf("- read %s\n", settings.folder.c_str());
    ArchivePlan plan;
    PackError error = settings.like_path.empty() ? plan_folder_archive(settings, &plan)
                                                 : plan_like_archive(settings, &plan);
    if (!error.failed())
        error = check_plan_limits(plan);
    if (error.failed())
        return error;
    printf("- write %s\n", settings.target.c_str());
    return write_archive(&plan);
}

} // namespace

PackRunEnd run_pack_command_line(int argc, char** argv)
{
    platform_command_line(&argc, &argv);
    platform_guard_standard_descriptors();
    setvbuf(stdout, nullptr, _IONBF, 0);
    const HelpRequest help = start_pack_run(argc, argv, banner, sizeof banner - 1);

    PackRunEnd end;
    if (argc < 3 || help == HelpRequest::usage) {
        print_usage(usage, pack_usage_windows_lines, usage_program_path(argc, argv, "veqpack"));
        end.status = help == HelpRequest::usage ? 0 : 1;
        return end;
    }
    PackSettings settings;
    std::vector<const char*> given;
    end.error = parse_options(argc, argv, &settings, &given);
    if (!end.error.failed())
        end.error = check_option_pairs(settings, given);
    if (end.error.failed())
        return end;
    settings.folder = argv[argc - 2];
    settings.target = argv[argc - 1];
    end.error = pack_as_set(settings);
    return end;
}
