// The packer called as a library: a call that fails returns its error as a
// value (kind, message, what it concerns) and leaves nothing of its work
// behind, neither a thread nor a file, whether one worker or several packed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pack/archive_packer.h"
#include "pack/folder_walk.h"
#include "pack/like_archive.h"
#include "pack/plan_limits.h"
#include "pack_tree.h"
#include "platform/platform.h"

namespace {

// One call of the packer, its progress lines kept off the test's output.
template <class Call> PackError quietly(Call&& call)
{
    testing::internal::CaptureStdout();
    PackError error = call();
    testing::internal::GetCapturedStdout();
    return error;
}

// A source folder and an empty folder the archive goes to, so that what a
// failed call leaves beside the archive shows. Temporary files get hidden
// names here even where the system could make them unnamed: those are the
// names a failure must not leave.
class PackLibrary : public testing::Test {
protected:
    void SetUp() override
    {
        platform_allow_unnamed_temp_files(false);
        std::filesystem::create_directory(dir / "out");
    }
    void TearDown() override { platform_allow_unnamed_temp_files(true); }

    PackSettings settings_with(unsigned workers) const
    {
        PackSettings settings;
        settings.folder = dir / "src";
        settings.target = dir / "out/t.veq";
        settings.worker_count = workers;
        return settings;
    }

    // The plan of the folder, which the test then spoils.
    ArchivePlan planned(const PackSettings& settings) const
    {
        ArchivePlan plan;
        PackError error = quietly([&] {
            PackError planning = plan_folder_archive(settings, &plan);
            return planning.failed() ? planning : check_plan_limits(plan);
        });
        EXPECT_FALSE(error.failed()) << error.message;
        return plan;
    }

    veqtest::TempDir dir;
};

PackError write_quietly(ArchivePlan* plan)
{
    return quietly([plan] { return write_archive(plan); });
}

PackError plan_like_quietly(const PackSettings& settings, ArchivePlan* plan)
{
    return quietly([&] { return plan_like_archive(settings, plan); });
}

// Files that differ from each other, so that each packs to bytes of its own.
veqtest::Tree numbered_files(int count)
{
    veqtest::Tree tree;
    for (int index = 0; index < count; ++index) {
        char name[32];
        snprintf(name, sizeof name, "f%03d.txt", index);
        tree[name] = std::string(200 + index * 37, static_cast<char>('a' + index % 26)) + name;
    }
    return tree;
}

// Files gone after the plan was made: the first of them in table order is
// the one the error names, whichever worker met its own first.
TEST_F(PackLibrary, AFileGoneAfterPlanningStopsTheWriteAtTheFirstInTableOrder)
{
    veqtest::write_tree(dir / "src", numbered_files(40));
    for (unsigned workers : {1u, 4u}) {
        SCOPED_TRACE(workers);
        PackSettings settings = settings_with(workers);
        ArchivePlan plan = planned(settings);
        ASSERT_EQ(plan.entries.size(), 40u);
        const std::string first_gone = dir / "src/f005.txt";
        for (const char* name : {"f033.txt", "f020.txt", "f005.txt"})
            std::remove((dir / "src/" + name).c_str());

        PackError error = write_quietly(&plan);
        EXPECT_EQ(error.kind, PackErrorKind::cannot_read);
        EXPECT_EQ(error.subject, first_gone);
        EXPECT_EQ(error.message, "cannot read " + first_gone + " (No such file or directory)");
        EXPECT_EQ(veqtest::names_in(dir / "out"), std::vector<std::string>{});
        veqtest::write_tree(dir / "src", numbered_files(40));
    }
}

// A file that shrank after the plan: found by the worker that packs it,
// reported by the writer at its turn; an archive that was there is kept.
TEST_F(PackLibrary, AFileChangedAfterPlanningLeavesTheOldArchive)
{
    veqtest::write_tree(dir / "src", numbered_files(12));
    veqtest::write_file(dir / "out/t.veq", "the archive that was there");
    for (unsigned workers : {1u, 3u}) {
        SCOPED_TRACE(workers);
        ArchivePlan plan = planned(settings_with(workers));
        veqtest::write_file(dir / "src/f007.txt", "shorter");

        PackError error = write_quietly(&plan);
        EXPECT_EQ(error.kind, PackErrorKind::changed);
        EXPECT_EQ(error.subject, dir / "src/f007.txt");
        EXPECT_EQ(error.message,
                  "the file " + (dir / "src/f007.txt") + " changed while it was being packed");
        EXPECT_EQ(veqtest::read_file(dir / "out/t.veq"), "the archive that was there");
        EXPECT_EQ(veqtest::names_in(dir / "out"), std::vector<std::string>{"t.veq"});
        veqtest::write_tree(dir / "src", numbered_files(12));
    }
}

TEST_F(PackLibrary, AFolderThatCannotBeReadIsAnErrorOfThePlan)
{
    ArchivePlan plan;
    PackError error = quietly([&] { return plan_folder_archive(settings_with(2), &plan); });
    EXPECT_EQ(error.kind, PackErrorKind::cannot_read);
    EXPECT_EQ(error.subject, dir / "src");
    EXPECT_EQ(error.message, "cannot read the folder " + (dir / "src") +
                                 " (No such file or directory)");
    EXPECT_TRUE(plan.entries.empty());
}

TEST_F(PackLibrary, ADamagedOriginalIsAnErrorOfTheRebuild)
{
    veqtest::write_tree(dir / "src", numbered_files(3));
    veqtest::write_file(dir / "old.veq", "too short");
    for (unsigned workers : {1u, 4u}) {
        SCOPED_TRACE(workers);
        PackSettings settings = settings_with(workers);
        settings.like_path = dir / "old.veq";
        ArchivePlan plan;
        PackError error = plan_like_quietly(settings, &plan);
        EXPECT_EQ(error.kind, PackErrorKind::damaged_original);
        EXPECT_EQ(error.subject, dir / "old.veq");
        EXPECT_EQ(error.message,
                  "the archive " + (dir / "old.veq") + " is damaged: shorter than a header");
        EXPECT_EQ(veqtest::names_in(dir / "out"), std::vector<std::string>{});
    }
}

// -L in place, the folder as the original has it but for a name no archive
// can store: the walk fails while the trial's workers run and the copy of
// the original is made ahead. Both are gone with the call, the original
// stays as it was, and nothing is left beside it.
TEST_F(PackLibrary, AWalkThatFailsDuringTheRebuildLeavesTheOriginal)
{
    veqtest::write_tree(dir / "src", numbered_files(40));
    ArchivePlan first = planned(settings_with(2));
    ASSERT_FALSE(write_quietly(&first).failed());
    const std::string original = veqtest::read_file(dir / "out/t.veq");
    veqtest::write_file(dir / "src/back\\slash.txt", "a name the walk refuses");
    for (unsigned workers : {1u, 4u}) {
        SCOPED_TRACE(workers);
        PackSettings settings = settings_with(workers);
        settings.like_path = settings.target;
        ArchivePlan plan;
        PackError error = plan_like_quietly(settings, &plan);
        EXPECT_EQ(error.kind, PackErrorKind::not_representable);
        EXPECT_EQ(error.subject, dir / "src/back\\slash.txt");
        EXPECT_EQ(veqtest::read_file(dir / "out/t.veq"), original);
        EXPECT_EQ(veqtest::names_in(dir / "out"), std::vector<std::string>{"t.veq"});
    }
}

} // namespace
