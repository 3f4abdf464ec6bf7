// Fuzz target for the whole tool: the input is written as an archive and the
// built binary runs on it as a child process, since the tool exits on bad
// input, which in-process fuzzing cannot take. Each input runs, with
// standard input closed so that an overwrite question ends the run:
//   unveq -l archive.veq               (list mode)
//   unveq -j 1 -d out archive.veq      (extract mode, one worker)
//   unveq -j N -d out archive.veq      (extract mode, the parallel engine:
//                                       2, 4 and 8 workers, each twice; 4,
//                                       twice, for the Windows build)
// For half of the inputs (by a hash of the input) each extract run starts
// with things already in out/, in the way of the listed entries (files where
// folders go, folders where files go, links, named pipes, sockets; files and
// folders only for the Windows build), and now and then under a file size
// limit (output_fixtures.h).
// Every run must end with status 0 or 1 (never a signal or a sanitizer's
// status), print only texts the tool can print (tool_output_check.h), and
// leave everything outside out/ as it was (guarded_folder.h); the list run
// must write nothing at all, an extract run into an empty out/ only files
// and folders and no more files than it listed; and every run with workers
// must print, end and leave out/ exactly as the run with one.
//
// The child's coverage does not reach libFuzzer, so the harness turns what
// the runs did into branches of its own: each ending and a bucketed count of
// listed entries and written files. That gives the fuzzer a coarse signal
// for inputs that make the tool behave differently.
#include <map>
#include <set>
#include <string>

#include "child_sanitizer_status.h"
#include "fuzz_obstacles.h"
#include "fuzz_target.h"
#include "guarded_folder.h"
#include "output_fixtures.h"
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
CheckedRun run_and_check(const veqtest::GuardedFolder& folder, int workers,
                         long file_size_limit = -1)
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
    veqtest::ToolOptions options = child_options(folder);
    options.file_size_limit = file_size_limit;
    CheckedRun checked;
    checked.run = veqtest::run_tool(arguments, options);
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
    std::map<std::string, std::string> tree;
};

ExtractResult extract_and_check(const veqtest::GuardedFolder& folder, int workers,
                                const fuzz::Obstacles& obstacles)
{
    veqtest::make_output_fixtures(folder.output(), obstacles.fixtures);
    ExtractResult result;
    result.checked = run_and_check(folder, workers, obstacles.file_size_limit);
    result.tree = veqtest::tree_below(folder.output());
    size_t files = 0;
    for (const auto& [path, what] : result.tree)
        files += what.rfind("file: ", 0) == 0 ? 1 : 0;
    if (obstacles.fixtures.empty()) {
        std::string problems;
        veqtest::files_below(folder.output(), &problems);
        if (!problems.empty())
            fuzz::report_finding("the extract run with -j " + std::to_string(workers) +
                                 " made something other than files:\n" + problems);
        if (files > result.checked.verdict.listed_entries)
            fuzz::report_finding("the extract run wrote more files than it listed");
    }
    note_outcome(result.checked.verdict.ending, result.checked.verdict.listed_entries, files);
    folder.empty_output();
    return result;
}

void expect_same(const ExtractResult& one, const ExtractResult& many, int workers)
{
    std::string label = "the run with " + std::to_string(workers) + " workers";
    if (many.checked.run.status != one.checked.run.status ||
        many.checked.run.out != one.checked.run.out ||
        many.checked.run.err != one.checked.run.err)
        fuzz::report_finding(label + " printed or ended otherwise than the run with one:\n--- -j 1, "
                             "status " + std::to_string(one.checked.run.status) + "\n" +
                             one.checked.run.out + one.checked.run.err + "\n--- -j " +
                             std::to_string(workers) + ", status " +
                             std::to_string(many.checked.run.status) + "\n" +
                             many.checked.run.out + many.checked.run.err);
    if (many.tree != one.tree)
        fuzz::report_finding(label + " left another tree than the run with one:\n--- -j 1:" +
                             veqtest::describe_tree(one.tree) + "\n--- -j " +
                             std::to_string(workers) + ":" + veqtest::describe_tree(many.tree));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const veqtest::GuardedFolder& folder = guarded_folder();
    std::string input(reinterpret_cast<const char*>(data), size);
    folder.write_archive(input);

    std::string problems;
    CheckedRun listing = run_and_check(folder, 0);
    if (!veqtest::files_below(folder.output(), &problems).empty() ||
        !veqtest::directories_below(folder.output()).empty())
        fuzz::report_finding("the list run wrote into the output folder");
    note_outcome(listing.verdict.ending, listing.verdict.listed_entries, 0);

    bool windows = veqtest::tool_is_windows();
    fuzz::Obstacles obstacles =
        fuzz::obstacles_for_input(input, fuzz::listed_names(listing.run.out), windows);
    ExtractResult one = extract_and_check(folder, 1, obstacles);
    const std::vector<int> worker_counts = windows ? std::vector<int>{4}
                                                   : std::vector<int>{2, 4, 8};
    for (int workers : worker_counts) {
        for (int attempt = 0; attempt < 2; ++attempt)
            expect_same(one, extract_and_check(folder, workers, obstacles), workers);
    }
    return 0;
}
