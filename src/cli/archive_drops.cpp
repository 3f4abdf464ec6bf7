// What is dropped on unveq (see archive_drops.h).
#include "cli/archive_drops.h"

#include <cstdio>

#include "archive/archive_reader.h"
#include "extract/table_walk.h"
#include "cli/dropped_items.h"
#include "platform/platform.h"

std::string why_not_an_archive(const char* path)
{
    if (platform_is_folder(path))
        return std::string(path) + " is a folder, not a VEQ archive";
    FILE* file = platform_open_archive(path);
    if (file == nullptr)
        return "";
    bool archive = looks_like_veq_archive(file);
    fclose(file);
    return archive ? "" : std::string(path) + " is not a VEQ archive";
}

namespace {

DropOutcome extract_dropped_archive(const char* path)
{
    DropOutcome outcome;
    outcome.line = why_not_an_archive(path);
    if (!outcome.line.empty()) {
        printf("%s\n", outcome.line.c_str());
        return outcome;
    }
    // The folder is named now, before the run's own texts overwrite it.
    const std::string folder = platform_folder_beside_archive(path);
    int status = platform_run_for_a_drop({path});
    return outcome_of_run(path, status, std::string(path) + ": extracted into " + folder);
}

} // namespace

void extract_each_dropped_archive(int argc, char** argv)
{
    handle_each_drop(argc, argv, extract_dropped_archive);
}
