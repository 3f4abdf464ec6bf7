// Judges one run of the tool on an archive of unknown content: it must end
// with status 0 or 1, its standard output after the banner must be made only
// of the texts the tool prints, in an order the run sequence allows, and its
// standard error must be empty or hold the one line fatal_error prints.
//
// Used by the truncation sweep and the whole-tool fuzz target, where the
// archive is arbitrary and only the shape of the output can be known. Both
// run the tool with standard input closed, so an overwrite question must be
// the last thing a run prints: an answer can only have come from somewhere
// else, such as the archive itself.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "run_tool.h"

namespace veqtest {

// How a run ended, read off the end of its standard output.
enum class RunEnding {
    Summary,          // "\n- %u files in the archive\n", status 0
    Container,        // the XCompress message, then the summary with 0, status 0
    IncompleteInput,  // "\nError: incomplete input file, can't read %u bytes\n"
    NameTooLong,      // "\nError: filename too long (%d)\n"
    WrongSize,        // "\nError: wrong compressed output size (%d instead of %d)\n"
    OverwriteRefused, // the overwrite question with no answer on standard input
    SystemError,      // fatal_error: "\nError: <reason>\n" on standard error
};

const char* ending_name(RunEnding ending);

// The command line of the run, which fixes its first lines.
struct RunShape {
    std::string archive_path;                 // echoed by "- open %s\n"
    std::optional<std::string> output_folder; // echoed by "- set output folder %s\n"
    bool list_only = false;                   // -l: no extraction texts may appear
};

struct OutputVerdict {
    std::string problem; // empty when the run is well formed
    RunEnding ending = RunEnding::SystemError;
    // Listing lines printed. A name may hold newlines, so the output may be
    // read with more or fewer lines: the most and the fewest it allows.
    size_t listed_entries = 0;
    size_t fewest_listed_entries = 0;
};

// Checks status, standard output and standard error together. Assumes no -f
// filter, so the summary count can never be below the number of listed lines.
OutputVerdict check_tool_output(const ToolRun& run, const RunShape& shape);

} // namespace veqtest
