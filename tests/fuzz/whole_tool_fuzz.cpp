// Fuzz target for the whole tool: the input is written as an archive and the
// built binary runs on it as a child process, since the tool exits on bad
// input, which in-process fuzzing cannot take. Each input runs twice, with
// standard input closed so that an overwrite question ends the run:
//   unveq -l archive.veq           (list mode)
//   unveq -d out archive.veq       (extract mode)
// Both runs must end with status 0 or 1 (never a signal or a sanitizer's
// status), print only texts the tool can print (tool_output_check.h), and
// leave everything outside out/ as it was (guarded_folder.h); the list run
// must write nothing at all, the extract run no more files than it listed.
//
// The child's coverage does not reach libFuzzer, so the harness turns what
// the runs did into branches of its own: each ending and a bucketed count of
// listed entries and written files. That gives the fuzzer a coarse signal
// for inputs that make the tool behave differently.
#include <string>

#include "child_sanitizer_status.h"
#include "fuzz_target.h"
#include "guarded_folder.h"
#include "run_tool.h"
#include "tool_output_check.h"

namespace {

using veqtest::RunEnding;

const veqtest::GuardedFolder& make_guarded_folder()
{
    static veqtest::GuardedFolder folder;
    veqtest::skip_leak_checks_in_children();
    return folder;
}

const veqtest::GuardedFolder& guarded_folder()
{
    static const veqtest::GuardedFolder& folder = make_guarded_folder();
    return folder;
}

veqtest::ToolOptions child_options(const veqtest::GuardedFolder& folder)
{
    veqtest::ToolOptions options;
    options.working_directory = folder.work();
    options.close_input = true;
    return options;
}

// A branch per outcome, so that libFuzzer keeps an input that reaches a new one.
volatile unsigned outcome_sink;

void note_outcome(RunEnding ending, size_t listed, size_t written)
{
    switch (ending) {
    case RunEnding::Summary:
        outcome_sink = outcome_sink + 1;
        break;
    case RunEnding::Container:
        outcome_sink = outcome_sink + 2;
        break;
    case RunEnding::IncompleteInput:
        outcome_sink = outcome_sink + 3;
        break;
    case RunEnding::NameTooLong:
        outcome_sink = outcome_sink + 4;
        break;
    case RunEnding::WrongSize:
        outcome_sink = outcome_sink + 5;
        break;
    case RunEnding::OverwriteRefused:
        outcome_sink = outcome_sink + 6;
        break;
    case RunEnding::SystemError:
        outcome_sink = outcome_sink + 7;
        break;
    }
    for (size_t bucket = 1; bucket <= 64 && bucket <= listed; bucket *= 2)
        outcome_sink = outcome_sink + 11;
    for (size_t bucket = 1; bucket <= 64 && bucket <= written; bucket *= 2)
        outcome_sink = outcome_sink + 13;
}

veqtest::OutputVerdict run_and_check(const veqtest::GuardedFolder& folder, bool list_only)
{
    veqtest::RunShape shape;
    shape.archive_path = veqtest::GuardedFolder::archive_name;
    shape.list_only = list_only;
    std::vector<std::string> arguments;
    if (list_only) {
        arguments = {"-l", shape.archive_path};
    } else {
        shape.output_folder = veqtest::GuardedFolder::output_name;
        arguments = {"-d", *shape.output_folder, shape.archive_path};
    }
    veqtest::ToolRun run = veqtest::run_tool(arguments, child_options(folder));
    veqtest::OutputVerdict verdict = veqtest::check_tool_output(run, shape);
    const char* mode = list_only ? "list run: " : "extract run: ";
    if (!verdict.problem.empty())
        fuzz::report_finding(mode + verdict.problem);
    std::string breaches = folder.breaches();
    if (!breaches.empty())
        fuzz::report_finding(mode + std::string("wrote outside the output folder:\n") + breaches);
    return verdict;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const veqtest::GuardedFolder& folder = guarded_folder();
    folder.write_archive(std::string(reinterpret_cast<const char*>(data), size));

    std::string problems;
    veqtest::OutputVerdict listing = run_and_check(folder, true);
    if (!veqtest::files_below(folder.output(), &problems).empty() ||
        !veqtest::directories_below(folder.output()).empty())
        fuzz::report_finding("the list run wrote into the output folder");
    note_outcome(listing.ending, listing.listed_entries, 0);

    veqtest::OutputVerdict extraction = run_and_check(folder, false);
    size_t written = veqtest::files_below(folder.output(), &problems).size();
    if (!problems.empty())
        fuzz::report_finding("the extract run made something other than files:\n" + problems);
    if (written > extraction.listed_entries)
        fuzz::report_finding("the extract run wrote more files than it listed");
    note_outcome(extraction.ending, extraction.listed_entries, written);

    folder.empty_output();
    return 0;
}
