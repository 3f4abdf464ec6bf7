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
    EXPECT_EQ(run.err, "");
    std::string problems;
    EXPECT_EQ(veqtest::files_below(folder.output(), &problems), fixture.files);
    EXPECT_EQ(problems, "");
    EXPECT_EQ(folder.breaches(), "");
}

INSTANTIATE_TEST_SUITE_P(HostileArchive, FindingFixture,
                         testing::Values(archive_answering_its_own_question()),
                         [](const testing::TestParamInfo<Fixture>& info) {
                             return std::string(info.param.label);
                         });

} // namespace
