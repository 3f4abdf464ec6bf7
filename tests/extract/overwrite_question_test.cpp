// The overwrite question through the tool: a second extraction into the same
// folder asks at its first file, right after that entry's listing line, and
// the answer (or the lack of one) decides what is replaced and whether the
// run goes on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "cli_expectations.h"
#include "extract_expectations.h"
#include "run_tool.h"
#include "tool_system.h"

namespace {

using namespace veqtest;

// Two archives with the same names: the first run writes the files of
// `first`, the second run meets them while extracting `second`.
const std::vector<PlannedEntry> first = {
    planned("dir\\a.txt", "first a"),
    planned("b.txt", "first b, packed", Packing::Lzw),
    planned("dir\\sub\\c.txt", "first c"),
};
const std::vector<PlannedEntry> second = {
    planned("dir\\a.txt", "second a, longer than the first"),
    planned("b.txt", "second b, packed", Packing::Lzw),
    planned("dir\\sub\\c.txt", "second c"),
};

struct SecondRunCase {
    std::string title;
    std::optional<std::string> input; // nullopt: /dev/null
    bool close_input;
    bool all;        // the answer allows every file: one question, the run completes
    size_t replaced; // otherwise: files replaced before the refusal that ends the run
};

std::ostream& operator<<(std::ostream& stream, const SecondRunCase& row)
{
    return stream << row.title;
}

class SecondRun : public testing::TestWithParam<SecondRunCase> {};

TEST_P(SecondRun, AsksAtTheFirstExistingFile)
{
    const SecondRunCase& row = GetParam();
    TempDir dir;
    write_file(dir / "first.veq", build_planned(first));
    write_file(dir / archive_name, build_planned(second));
    ToolOptions options;
    options.working_directory = dir.path();
    ToolRun first_run = run_tool({"first.veq"}, options);
    ASSERT_EQ(first_run.status, 0) << first_run.out << first_run.err;
    ASSERT_EQ(first_run.out.find(overwrite_question), std::string::npos) << first_run.out;

    options.input = row.input;
    options.close_input = row.close_input;
    ToolRun run = run_tool({archive_name}, options);

    std::vector<std::string> lines = listing_lines(second);
    std::string expected = open_line() + listing_header;
    std::vector<PlannedEntry> files_afterwards = first;
    for (size_t index = 0; index < lines.size(); ++index) {
        expected += lines[index];
        if (index == 0 || !row.all)
            expected += overwrite_question;
        if (!row.all && index == row.replaced)
            break;
        files_afterwards[index] = second[index];
    }
    if (row.all)
        expected += summary_line(second.size());
    expect_run(run, {expected, "", row.all ? 0 : 1});
    EXPECT_EQ(tree_below(dir.path(), {archive_name, "first.veq"}), tree_of(files_afterwards));
}

const SecondRunCase second_run_cases[] = {
    {"NoEndsTheRun", "n\n", false, false, 0},
    {"AllReplacesEveryFile", "a\n", false, true, 0},
    {"YesReplacesOneFileAndAsksAgain", "y\n", false, false, 1},
    {"EndOfInputRefuses", std::nullopt, false, false, 0},
    {"ClosedInputRefuses", std::nullopt, true, false, 0},
};

INSTANTIATE_TEST_SUITE_P(Extract, SecondRun, testing::ValuesIn(second_run_cases),
                         [](const testing::TestParamInfo<SecondRunCase>& info) {
                             return info.param.title;
                         });

// "/" and "\\" both separate folders: a file made as 'dir/a.txt' is the
// file of the entry 'dir\a.txt', and no file of that literal name appears.
TEST(OverwriteQuestion, SlashPathIsTheFileOfABackslashName)
{
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "dir").c_str(), 0777), 0);
    write_file(dir / "dir/a.txt", "made by hand");
    std::vector<PlannedEntry> entries = {planned("dir\\a.txt", "from the archive")};
    write_file(dir / archive_name, build_planned(entries));
    ToolOptions options;
    options.working_directory = dir.path();
    options.input = "y\n";

    expect_run(run_tool({archive_name}, options),
               {open_line() + listing_header + listing_lines(entries)[0] + overwrite_question +
                    summary_line(1),
                "", 0});
    EXPECT_EQ(tree_below(dir.path(), {archive_name}), tree_of(entries));
}

// An entry whose name ends in a separator, "." or ".." names a folder that
// only its own folder making creates. Nothing was at the path when the entry
// came, so no question is due, even with an answer waiting: the run ends
// with the system's reason for opening a folder as a file, and the folders
// made stay. A file before it in the same folder takes the writer's shortcut
// for known folders.
struct FolderNameCase {
    std::string title;
    std::vector<PlannedEntry> entries; // the last one names a folder
    std::set<std::string> directories;
    bool windows_writes_a_file;        // the Windows rules make the last "." or ".."
                                       // a name of its own (see the Windows cases)
};

std::ostream& operator<<(std::ostream& stream, const FolderNameCase& row)
{
    return stream << row.title;
}

class FolderName : public testing::TestWithParam<FolderNameCase> {};

TEST_P(FolderName, EndsTheRunWithoutAQuestion)
{
    const FolderNameCase& row = GetParam();
    if (row.windows_writes_a_file)
        SKIP_UNLESS_POSIX_TOOL("a last \".\" or \"..\" that names a folder");
    TempDir dir;
    write_file(dir / archive_name, build_planned(row.entries));
    ToolOptions options;
    options.working_directory = dir.path();
    options.input = "y\n";

    expect_run(run_tool({archive_name}, options),
               {open_line() + listing_header + joined(listing_lines(row.entries)),
                "\nError: Is a directory\n", 1});
    std::vector<PlannedEntry> files(row.entries.begin(), row.entries.end() - 1);
    OutputTree expected = tree_of(files);
    expected.directories.insert(row.directories.begin(), row.directories.end());
    EXPECT_EQ(tree_below(dir.path(), {archive_name}), expected);
}

const FolderNameCase folder_name_cases[] = {
    {"TrailingSeparator",
     {planned("dir\\aab\\out\\", "x")},
     {"dir", "dir/aab", "dir/aab/out"},
     false},
    {"DotDotLast", {planned("a/..", "x")}, {"a"}, true},
    {"DotLast", {planned("d\\.", "x")}, {"d"}, true},
    {"TrailingSeparatorAfterAFileInTheFolder",
     {planned("dir\\a.txt", "a"), planned("dir\\aab\\out\\", "x")},
     {"dir", "dir/aab", "dir/aab/out"},
     false},
};

INSTANTIATE_TEST_SUITE_P(Extract, FolderName, testing::ValuesIn(folder_name_cases),
                         [](const testing::TestParamInfo<FolderNameCase>& info) {
                             return info.param.title;
                         });

// With standard input closed, the archive the tool opens first takes
// descriptor 0, where standard input is read from. Its table is made of
// names whose stored bytes are all 'a' (0x61 is '[' scrambled with 0x3A),
// so a tool that read its answer from there would replace every file
// without being asked. End of input is a refusal, however input ended.
// Each entry holds 6 bytes, which puts the 4 KiB boundaries of the file,
// where a buffered read leaves the descriptor, inside names of the table.
TEST(OverwriteQuestion, ClosedInputNeverTakesAnAnswerFromTheArchive)
{
    std::vector<PlannedEntry> entries;
    for (int index = 0; index < 100; ++index) {
        char number[8];
        snprintf(number, sizeof number, "%04d", index);
        entries.push_back(planned(std::string(124, '[') + number, "new" + std::string(number + 1)));
    }
    ArchiveOptions old_generation;
    old_generation.generation = Generation::Old;
    TempDir dir;
    write_file(dir / archive_name, build_planned(entries, old_generation));
    write_file(dir / entries[0].written.name, "old");
    ToolOptions options;
    options.working_directory = dir.path();
    options.close_input = true;

    expect_run(run_tool({archive_name}, options),
               {open_line() + old_generation_line + listing_header +
                    listing_lines(entries, Generation::Old)[0] + overwrite_question,
                "", 1});
    EXPECT_EQ(tree_below(dir.path(), {archive_name}),
              tree_of(std::map<std::string, std::string>{{entries[0].written.name, "old"}}));
}

} // namespace
