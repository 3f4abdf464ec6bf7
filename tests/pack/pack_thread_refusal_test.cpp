// veqpack when the system gives it fewer threads than its workers ask for:
// every pool shares its work out as it goes, so a run that gets fewer
// threads, or none, must write the same archive and print the same lines as
// one that got them all. The threads are refused by a preloaded library
// (tests/tools/thread_refusal.c).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pack_tree.h"

namespace {

using veqtest::Tree;

Tree sample_tree()
{
    Tree tree;
    for (int index = 0; index < 24; ++index) {
        std::string text;
        for (int line = 0; line < 200 + index * 40; ++line)
            text += "line " + std::to_string(line * index) + " of file " + std::to_string(index) + "\n";
        tree["data/part" + std::to_string(index % 3) + "/file" + std::to_string(index) + ".txt"] = text;
    }
    tree["raw/noise.bin"] = std::string(70000, '\x5a');
    return tree;
}

struct Refusal {
    const char* title;
    const char* threads_allowed;
};

// No thread at all, one (a pool of one worker beside the main thread), two.
const Refusal refusals[] = {{"no thread", "0"}, {"one thread", "1"}, {"two threads", "2"}};

// Runs veqpack with `arguments` in `dir` twice, with every thread and with
// threads refused, and expects the same status, lines and archive.
void expect_same_with_threads_refused(const veqtest::TempDir& dir,
                                      const std::vector<std::string>& arguments,
                                      const std::string& archive)
{
    veqtest::ToolOptions options;
    options.working_directory = dir.path();
    veqtest::ToolRun full = veqtest::run_packer(arguments, options);
    ASSERT_EQ(full.status, 0) << full.out << full.err;
    std::string expected = veqtest::read_file(dir / archive);
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.title);
        std::remove((dir / archive).c_str());
        veqtest::ToolOptions refusing = options;
        refusing.environment = {std::string("LD_PRELOAD=") + UNVEQ_THREAD_REFUSAL_LIBRARY,
                                std::string("UNVEQ_THREADS_ALLOWED=") + refusal.threads_allowed};
        veqtest::ToolRun refused = veqtest::run_packer(arguments, refusing);
        EXPECT_EQ(refused.status, 0) << refused.out << refused.err;
        EXPECT_EQ(veqtest::after_banner(refused.out), veqtest::after_banner(full.out));
        EXPECT_EQ(refused.err, full.err);
        EXPECT_TRUE(veqtest::read_file(dir / archive) == expected) << "the archive differs";
    }
}

TEST(PackThreadRefusal, PackingWritesTheSameArchive)
{
    veqtest::TempDir dir;
    veqtest::write_tree(dir / "src", sample_tree());
    expect_same_with_threads_refused(dir, {"-j", "4", "src", "t.veq"}, "t.veq");
}

TEST(PackThreadRefusal, RebuildWritesTheSameArchive)
{
    veqtest::TempDir dir;
    Tree tree = sample_tree();
    veqtest::write_tree(dir / "src", tree);
    veqtest::pack(dir, {"src", "orig.veq"});
    {
        SCOPED_TRACE("nothing changed: the original copied whole");
        expect_same_with_threads_refused(dir, {"-j", "4", "-L", "orig.veq", "src", "new.veq"},
                                         "new.veq");
    }
    veqtest::write_file(dir / "src/data/part1/file4.txt", "changed\n");
    {
        SCOPED_TRACE("one file changed: the trial and the kept entries compared");
        expect_same_with_threads_refused(dir, {"-j", "4", "-L", "orig.veq", "src", "new.veq"},
                                         "new.veq");
    }
}

} // namespace
