// What extraction writes, and where: entry names that try to leave the
// output folder, links already in it, a write the system refuses, and the
// options that choose the folder and the entries (-d, -l, -f).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "cli_expectations.h"
#include "extract_expectations.h"
#include "guarded_folder.h"
#include "run_tool.h"
#include "tool_system.h"

namespace {

using namespace veqtest;
namespace fs = std::filesystem;

const std::string output_folder_line = "- set output folder out\n";

// Each name lands inside the output folder at its rewritten path. The
// absolute name points into the folder the tool runs in, so a tool that
// wrote it as it stands would breach the guards.
TEST(HostileNames, LandInsideTheOutputFolder)
{
    GuardedFolder folder;
    const std::string absolute = folder.work() + "/absolute.txt";
    const std::vector<PlannedEntry> entries = {
        planned("..\\..\\escape.txt", "escape"),
        planned("../../../../up.txt", "up", Packing::Lzw),
        planned(absolute, "absolute"),
        planned("C:\\x\\y.bin", "drive"),
        planned("D:..\\..\\drive.txt", "drive and dots"),
        planned("a/../../b", "dot dot folders"),
        planned("sub\\..\\..\\..\\deep.txt", "deep"),
    };
    folder.write_archive(build_planned(entries));
    ToolOptions options;
    options.working_directory = folder.work();

    expect_run(run_tool({"-d", "out", GuardedFolder::archive_name}, options),
               {open_line(GuardedFolder::archive_name) + output_folder_line + listing_header +
                    joined(listing_lines(entries)) + summary_line(entries.size()),
                "", 0});
    EXPECT_EQ(folder.breaches(), "");
    EXPECT_EQ(tree_below(folder.output()), tree_of(std::map<std::string, std::string>{
                                               {"escape.txt", "escape"},
                                               {"up.txt", "up"},
                                               {absolute.substr(1), "absolute"},
                                               {"x/y.bin", "drive"},
                                               {"drive.txt", "drive and dots"},
                                               {"a/__/__/b", "dot dot folders"},
                                               {"sub/__/__/__/deep.txt", "deep"},
                                           }));
}

// An output folder holding a link to a file outside, a dangling link, a
// hard link to a file outside and a link to a folder outside. Answering "a"
// replaces each with a plain file and leaves everything outside as it was.
TEST(OutputLinks, AreReplacedAndNothingOutsideChanges)
{
    // Wine shows a symbolic link as what it points to and cannot make a
    // Windows link; the Windows cases check a hard link.
    SKIP_UNLESS_POSIX_TOOL("symbolic links");
    TempDir sandbox;
    const std::string outside = sandbox / "outside";
    const std::string out = sandbox / "out";
    fs::create_directories(outside + "/folder");
    fs::create_directory(out);
    write_file(outside + "/target.txt", "outside target");
    write_file(outside + "/hard_target.txt", "outside hard");
    write_file(outside + "/folder/inside.txt", "outside folder");
    fs::create_symlink(outside + "/target.txt", out + "/link.txt");
    fs::create_symlink(outside + "/missing.txt", out + "/dangling.txt");
    fs::create_hard_link(outside + "/hard_target.txt", out + "/hard.txt");
    fs::create_directory_symlink(outside + "/folder", out + "/folder_link");

    const std::vector<PlannedEntry> entries = {
        planned("link.txt", "entry link"),
        planned("dangling.txt", "entry dangling", Packing::Lzw),
        planned("hard.txt", "entry hard"),
        planned("folder_link", "entry folder link"),
    };
    write_file(sandbox / archive_name, build_planned(entries));
    ToolOptions options;
    options.working_directory = sandbox.path();
    options.input = "a\n";

    std::vector<std::string> lines = listing_lines(entries);
    expect_run(run_tool({"-d", "out", archive_name}, options),
               {open_line() + output_folder_line + listing_header + lines[0] +
                    overwrite_question + lines[1] + lines[2] + lines[3] +
                    summary_line(entries.size()),
                "", 0});
    EXPECT_EQ(tree_below(outside), tree_of(std::map<std::string, std::string>{
                                       {"target.txt", "outside target"},
                                       {"hard_target.txt", "outside hard"},
                                       {"folder/inside.txt", "outside folder"},
                                   }));
    EXPECT_EQ(fs::hard_link_count(outside + "/hard_target.txt"), 1u);
    // tree_below reports links as such, so these are plain files now.
    EXPECT_EQ(tree_below(out), tree_of(entries));
    EXPECT_EQ(fs::hard_link_count(out + "/hard.txt"), 1u);
}

// The child may write at most 1000 bytes to a file. The second entry
// unpacks to 1 MiB from a small archive; its write fails, which ends the run
// as an error, without the summary. The first file stays, and nothing of the
// second one: the file it had begun is removed.
TEST(WriteFailure, EndsTheRunWithTheSystemsReason)
{
    SKIP_UNLESS_POSIX_TOOL("a file size limit (the Windows cases fill a disk instead)");
    const std::vector<PlannedEntry> entries = {
        planned("fits.txt", std::string(1000, 'f')),
        planned("big.bin", std::string(1 << 20, 'b'), Packing::RawDeflate),
        planned("never.txt", "never"),
    };
    TempDir dir;
    write_file(dir / archive_name, build_planned(entries));
    ToolOptions options;
    options.working_directory = dir.path();
    options.file_size_limit = 1000;

    std::vector<std::string> lines = listing_lines(entries);
    expect_run(run_tool({archive_name}, options),
               {open_line() + listing_header + lines[0] + lines[1], "\nError: File too large\n",
                1});
    EXPECT_EQ(read_file(dir / "fits.txt"), entries[0].content);
    EXPECT_FALSE(file_exists(dir / "big.bin"));
    EXPECT_FALSE(file_exists(dir / "never.txt"));
}

// -d, -l and -f on one small tree, each run in a fresh folder holding the
// archive and an empty folder 'out'.
const std::vector<PlannedEntry> tree_entries = {
    planned("readme.txt", "readme"),
    planned("data\\maps\\track.bin", "track layout, track layout", Packing::Lzw),
    planned("data\\tex\\car.dds", "car texture"),
    planned("data/sound/horn.wav", "horn sample, horn sample", Packing::RawDeflate),
    planned("notes.TXT", "notes, notes, notes", Packing::ZlibDeflate),
};

struct SelectionCase {
    std::string title;
    std::vector<std::string> options; // before the archive path
    std::vector<size_t> listed;       // entries listed, in table order
    bool written;                     // the listed entries are written below out
};

std::ostream& operator<<(std::ostream& stream, const SelectionCase& row)
{
    return stream << row.title;
}

class Selection : public testing::TestWithParam<SelectionCase> {};

TEST_P(Selection, WritesTheListedEntriesBelowTheFolder)
{
    const SelectionCase& row = GetParam();
    TempDir dir;
    write_file(dir / archive_name, build_planned(tree_entries));
    ASSERT_EQ(mkdir((dir / "out").c_str(), 0777), 0);
    std::vector<std::string> arguments = row.options;
    arguments.push_back(archive_name);
    ToolOptions options;
    options.working_directory = dir.path();

    std::vector<std::string> lines = listing_lines(tree_entries);
    std::vector<PlannedEntry> listed;
    std::string listing;
    for (size_t index : row.listed) {
        listed.push_back(tree_entries[index]);
        listing += lines[index];
    }
    expect_run(run_tool(arguments, options),
               {open_line() + (row.written ? output_folder_line : "") + listing_header +
                    listing + summary_line(tree_entries.size()),
                "", 0});
    EXPECT_EQ(tree_below(dir / "out"), tree_of(row.written ? listed : std::vector<PlannedEntry>{}));
    EXPECT_EQ(tree_below(dir.path(), {archive_name, "out"}), OutputTree{})
        << "nothing is written next to the archive";
}

// The pattern is matched against the whole name as stored, case-insensitively;
// "/" and "\\" are different characters to it.
const SelectionCase selection_cases[] = {
    {"EverythingBelowTheFolder", {"-d", "out"}, {0, 1, 2, 3, 4}, true},
    {"ListOnlyWritesNothing", {"-l", "-d", "out"}, {0, 1, 2, 3, 4}, false},
    {"FilterByExtension", {"-d", "out", "-f", "*.txt"}, {0, 4}, true},
    {"FilterByBackslashFolder", {"-d", "out", "-f", "data\\*"}, {1, 2}, true},
    {"FilterBySlashFolder", {"-f", "data/*", "-d", "out"}, {3}, true},
    {"FilterWithListOnly", {"-l", "-f", "*.dds", "-d", "out"}, {2}, false},
};

INSTANTIATE_TEST_SUITE_P(Extract, Selection, testing::ValuesIn(selection_cases),
                         [](const testing::TestParamInfo<SelectionCase>& info) {
                             return info.param.title;
                         });

} // namespace
