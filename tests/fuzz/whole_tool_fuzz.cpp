// Fuzz target for the whole tool: the input is written as an archive and the
// built binary runs on it as a child process, since the tool exits on bad
// input, which in-process fuzzing cannot take. Each input runs three times,
// with standard input closed so that an overwrite question ends the run:
//   unveq -l archive.veq               (list mode)
//   unveq -j 1 -d out archive.veq      (extract mode, one worker)
//   unveq -j 4 -d out archive.veq      (extract mode, the parallel engine)
// Every run must end with status 0 or 1 (never a signal or a sanitizer's
// status), print only texts the tool can print (tool_output_check.h), and
// leave everything outside out/ as it was (guarded_folder.h); the list run
// must write nothing at all, the extract runs no more files than they
// listed; and the run with four workers must print, end and leave out/
// exactly as the run with one.
//
// The child's coverage does not reach libFuzzer, so the harness turns what
// the runs did into branches of its own: each ending and a bucketed count of
// listed entries and written files. That gives the fuzzer a coarse signal
// for inputs that make the tool behave differently.
#include <map>
#include <set>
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

struct CheckedRun {
    veqtest::ToolRun run;
    veqtest::OutputVerdict verdict;
};

// workers: 0 for the list run, else the -j value of an extract run.
CheckedRun run_and_check(const veqtest::GuardedFolder& folder, int workers)
{
    veqtest::RunShape shape;
    shape.archive_path = veqtest::GuardedFolder::archive_name;
    shape.list_only = workers == 0;
    std::vector<std::string> arguments;
    if (shape.list_only) {
        arguments = {"-l", shape.archive_path};
    } else {
        shape.output_folder = veqtest::GuardedFolder::output_name;
        arguments = {"-j", std::to_string(workers), "-d", *shape.output_folder,
                     shape.archive_path};
    }
    CheckedRun checked;
    checked.run = veqtest::run_tool(arguments, child_options(folder));
    checked.verdict = veqtest::check_tool_output(checked.run, shape);
    std::string mode = shape.list_only ? "list run: "
                                       : "extract run with -j " + std::to_string(workers) + ": ";
    if (!checked.verdict.problem.empty())
        fuzz::report_finding(mode + checked.verdict.problem);
    std::string breaches = folder.breaches();
    if (!breaches.empty())
        fuzz::report_finding(mode + "wrote outside the output folder:\n" + breaches);
    return checked;
}

// What an extract run left: its output and status, and the tree of out/.
struct ExtractResult {
    CheckedRun checked;
    std::map<std::string, std::string> files;
    std::set<std::string> directories;
};

ExtractResult extract_and_check(const veqtest::GuardedFolder& folder, int workers)
{
    ExtractResult result;
    result.checked = run_and_check(folder, workers);
    std::string problems;
    result.files = veqtest::files_below(folder.output(), &problems);
    result.directories = veqtest::directories_below(folder.output());
    if (!problems.empty())
        fuzz::report_finding("the extract run with -j " + std::to_string(workers) +
                             " made something other than files:\n" + problems);
    if (result.files.size() > result.checked.verdict.listed_entries)
        fuzz::report_finding("the extract run wrote more files than it listed");
    note_outcome(result.checked.verdict.ending, result.checked.verdict.listed_entries,
                 result.files.size());
    folder.empty_output();
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const veqtest::GuardedFolder& folder = guarded_folder();
    folder.write_archive(std::string(reinterpret_cast<const char*>(data), size));

    std::string problems;
    CheckedRun listing = run_and_check(folder, 0);
    if (!veqtest::files_below(folder.output(), &problems).empty() ||
        !veqtest::directories_below(folder.output()).empty())
        fuzz::report_finding("the list run wrote into the output folder");
    note_outcome(listing.verdict.ending, listing.verdict.listed_entries, 0);

    ExtractResult one = extract_and_check(folder, 1);
    ExtractResult four = extract_and_check(folder, 4);
    if (four.checked.run.status != one.checked.run.status ||
        four.checked.run.out != one.checked.run.out ||
        four.checked.run.err != one.checked.run.err)
        fuzz::report_finding("the run with four workers printed or ended otherwise than the "
                             "run with one:\n--- -j 1, status " +
                             std::to_string(one.checked.run.status) + "\n" + one.checked.run.out +
                             one.checked.run.err + "\n--- -j 4, status " +
                             std::to_string(four.checked.run.status) + "\n" +
                             four.checked.run.out + four.checked.run.err);
    if (four.files != one.files || four.directories != one.directories)
        fuzz::report_finding("the run with four workers left another tree than the run with one");
    return 0;
}
