// One fixture per finding of the hostile-archive work: the smallest archive
// that shows the fault, with the complete expected run.
//
// An archive that answers its own overwrite question. With standard input
// closed, the archive opened first takes descriptor 0, which is where the
// answer is read from. The entry table is read through the stream's 4 KiB
// buffer, which leaves the descriptor at offset 4096; this archive has "y"
// bytes there and two entries of the same name, so the second one's question
// would be answered "y" by the archive and the first file replaced without
// anyone being asked. The run must end at the question with status 1, as
// for any end of input, and keep the first file.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "archive_writer.h"
#include "guarded_folder.h"
#include "run_tool.h"

namespace {

using veqtest::GuardedFolder;

const char listing_header[] = "\n  offset   zipsize  filesize filename\n"
                              "---------------------------------------\n";
const char overwrite_question[] =
    "  the file already exists, do you want to overwrite it (y/N/a)? ";

struct Fixture {
    const char* label;
    std::string archive;
    std::string out; // after the open and folder lines
    int status;
    std::map<std::string, std::string> files; // below the output folder afterwards
    std::set<std::string> folders = {};       // below the output folder afterwards
    std::string err = "";
};

std::ostream& operator<<(std::ostream& stream, const Fixture& fixture)
{
    return stream << fixture.label;
}

// Two entries named "same.txt" in a new-generation table at offset 22,
// followed by "y" bytes up to 9000 bytes, so offset 4096 holds a "y".
Fixture archive_answering_its_own_question()
{
    std::string archive = veqtest::build_archive(
        {veqtest::make_entry("same.txt", "first"), veqtest::make_entry("same.txt", "other")});
    archive.resize(9000, 'y');
    return {"archive_answering_its_own_question",
            archive,
            std::string(listing_header) + "  0000000c 00000005 00000005 same.txt\n" +
                "  00000011 00000005 00000005 same.txt\n" + overwrite_question,
            1,
            {{"same.txt", "first"}}};
}

// An entry whose name ends in a separator names a folder that its own folder
// making creates. The writer's shortcut made the folders, then asked whether
// to overwrite that folder, which was not there when the entry came (about 8 %
// of random hostile archives in a fresh folder). No question is due: the run
// ends with the system's reason for opening a folder as a file.
Fixture folder_made_by_the_entry()
{
    return {"folder_made_by_the_entry",
            veqtest::build_archive({veqtest::make_entry("dir\\aab\\out\\", "x")}),
            std::string(listing_header) + "  0000000c 00000001 00000001 dir\\aab\\out\\\n",
            1,
            {},
            {"dir", "dir/aab", "dir/aab/out"},
            "\nError: Is a directory\n"};
}

class FindingFixture : public testing::TestWithParam<Fixture> {};

TEST_P(FindingFixture, RunEndsAsSpecifiedAndWritesOnlyWhatItShould)
{
    const Fixture& fixture = GetParam();
    GuardedFolder folder;
    folder.write_archive(fixture.archive);
    veqtest::ToolOptions options;
    options.working_directory = folder.work();
    options.close_input = true;

    veqtest::ToolRun run =
        veqtest::run_tool({"-d", GuardedFolder::output_name, GuardedFolder::archive_name}, options);

    EXPECT_EQ(run.status, fixture.status);
    EXPECT_EQ(veqtest::after_banner(run.out),
              "- open archive.veq\n- set output folder out\n" + fixture.out);
    EXPECT_EQ(run.err, fixture.err);
    std::string problems;
    EXPECT_EQ(veqtest::files_below(folder.output(), &problems), fixture.files);
    EXPECT_EQ(veqtest::directories_below(folder.output()), fixture.folders);
    EXPECT_EQ(problems, "");
    EXPECT_EQ(folder.breaches(), "");
}

INSTANTIATE_TEST_SUITE_P(HostileArchive, FindingFixture,
                         testing::Values(archive_answering_its_own_question(),
                                         folder_made_by_the_entry()),
                         [](const testing::TestParamInfo<Fixture>& info) {
                             return std::string(info.param.label);
                         });

} // namespace
