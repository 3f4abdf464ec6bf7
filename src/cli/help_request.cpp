// Help and version on request (see help_request.h).
#include "cli/help_request.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "version.h"

namespace {

bool is_one_of(const char* argument, const char* const* words)
{
    for (; *words != nullptr; ++words) {
        if (strcmp(argument, *words) == 0)
            return true;
    }
    return false;
}

const char* const usage_words[] = {"-h", "--help", nullptr};
const char* const version_words[] = {"--version", nullptr};

} // namespace

HelpRequest help_request(int argc, char** argv)
{
    if (argc != 2)
        return HelpRequest::none;
    const char* argument = argv[1];
    HelpRequest request = HelpRequest::none;
    if (is_one_of(argument, usage_words) ||
        (platform_windows_console && strcmp(argument, "/?") == 0))
        request = HelpRequest::usage;
    else if (is_one_of(argument, version_words))
        request = HelpRequest::version;
    // A file of that name is what the command line means.
    if (request != HelpRequest::none && platform_path_exists(argument))
        return HelpRequest::none;
    return request;
}

const char* usage_program_path(int argc, char** argv, const char* fallback)
{
    return argc > 0 && argv[0] != nullptr ? argv[0] : fallback;
}

void print_usage(const char* usage, const char* windows_lines, const char* program_path)
{
    printf(usage, program_path);
    if (platform_windows_console)
        fputs(windows_lines, stdout);
}

void print_version_and_exit(const char* program_name)
{
    printf("%s %s\n", program_name, UNVEQ_VERSION);
    exit(0);
}
