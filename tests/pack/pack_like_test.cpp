// -L: an archive unpacked with unveq and rebuilt like its original. The
// originals come from the test-side writer, so they are not veqpack's own:
// marked entries, a completely empty entry and compressed entries included.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "pack_tree.h"

namespace {

namespace fs = std::filesystem;
using veqtest::ArchiveOptions;
using veqtest::archive_options;
using veqtest::Generation;
using veqtest::make_entry;
using veqtest::Packing;
using veqtest::WriterEntry;

// One archive to rebuild; label ends up in the test's name, so it must be unique and hold only
// letters, digits and underscores.
struct Original {
    const char* label;
    ArchiveOptions options;
    Packing packing;
};

// Builds the same list on each call, so a test can call it again to learn the entry count.
// data\level.txt must stay first: the change test expects the edited entry at index 0.
std::vector<WriterEntry> original_entries(const Original& original)
{
    std::string text;
    // Lines repeat after 97, that is every 2706 bytes, which gives the compressed packings long
    // matches to find. The loop stops at the first length of 30000 or more, here 30009.
    for (int line = 0; text.size() < 30000; ++line)
        text += "line " + std::to_string(line % 97) + " of the level script\n";
    std::vector<WriterEntry> entries = {
        make_entry("data\\level.txt", text, original.packing),
        make_entry("data\\stored.bin", "stored as it is"),
        make_entry("empty.txt", ""),
        make_entry("", ""), // counted, never listed
        make_entry("textures\\a.dds", std::string(5000, 'a') + text, original.packing),
    };
    // The marked entry goes in at index 2, behind stored.bin, so such originals have six entries
    // instead of five and index 0 does not move.
    if (original.options.extra_byte_layout) {
        WriterEntry marked = make_entry("marked.bin", "not for unveq", original.packing);
        marked.marker = 1;
        entries.insert(entries.begin() + 2, marked);
    }
    return entries;
}

const Original originals[] = {
    {"new_raw_deflate", archive_options(Generation::New, false, false), Packing::RawDeflate},
    {"new_big_endian_marked_lzw", archive_options(Generation::New, true, true), Packing::Lzw},
    {"new_marked_zlib", archive_options(Generation::New, false, true), Packing::ZlibDeflate},
    {"old_wide_raw_deflate", archive_options(Generation::Old, false, false), Packing::RawDeflate},
    {"old_short_stored", archive_options(Generation::Old, false, false, 16), Packing::Stored},
};

class PackLike : public testing::TestWithParam<Original> {
protected:
    void SetUp() override
    {
        // A failed ASSERT here keeps the test body from running, so the tests can rely on orig.veq
        // and an extracted work folder. The tool runs inside dir, which is why its arguments are
        // bare names.
        std::string bytes = veqtest::build_archive(original_entries(GetParam()), GetParam().options);
        veqtest::write_file(dir / "orig.veq", bytes);
        fs::create_directories(dir / "work");
        veqtest::ToolOptions options;
        options.working_directory = dir.path();
        veqtest::ToolRun run = veqtest::run_tool({"-d", "work", "orig.veq"}, options);
        ASSERT_EQ(run.status, 0) << run.out;
    }

    // The actions veqpack listed, in table order.
    std::vector<std::string> actions_of(const veqtest::ToolRun& run)
    {
        std::vector<std::string> actions;
        std::string out = veqtest::after_banner(run.out);
        // Rows start after the first line ending in four dashes and stop at an empty line or the
        // end of the output.
        size_t line_start = out.find("----\n");
        line_start = out.find('\n', line_start) + 1;
        while (line_start < out.size() && out[line_start] != '\n') {
            size_t line_end = out.find('\n', line_start);
            std::string line = out.substr(line_start, line_end - line_start);
            // The action is the word at column 29, up to the next space or the line's end. A
            // shorter row makes substr throw, so a change of the column widths in the listing must
            // be followed here.
            actions.push_back(line.substr(29, line.find(' ', 29) - 29));
            line_start = line_end + 1;
        }
        return actions;
    }

    // GoogleTest makes a new fixture object for each test, so one test's edits never reach
    // another.
    veqtest::TempDir dir;
};

TEST_P(PackLike, UnchangedRebuildIsTheOriginal)
{
    veqtest::ToolRun run = veqtest::pack(dir, {"-L", "orig.veq", "work", "new.veq"});
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary archives on a
    // mismatch.
    EXPECT_TRUE(veqtest::read_file(dir / "new.veq") == veqtest::read_file(dir / "orig.veq"));
    for (const std::string& action : actions_of(run))
        EXPECT_EQ(action, "kept");
}

TEST_P(PackLike, OneChangedFileChangesOneEntryAndAddedFilesComeLast)
{
    veqtest::write_file(dir / "work/data/level.txt", "a new script of the level\n");
    // aaa.txt would sort ahead of the original names, so finding it behind them shows that
    // additions are appended, not sorted in.
    veqtest::write_tree(dir / "work", {{"new/b.txt", "added"}, {"aaa.txt", "added too"}});
    veqtest::ToolRun run = veqtest::pack(dir, {"-L", "orig.veq", "work", "new.veq"});
    std::vector<std::string> actions = actions_of(run);
    size_t original_count = original_entries(GetParam()).size();
    ASSERT_EQ(actions.size(), original_count + 2);
    EXPECT_NE(actions[0], "kept");
    // The marked entry and the nameless one must be kept too.
    for (size_t index = 1; index < original_count; ++index)
        EXPECT_EQ(actions[index], "kept") << index;
    EXPECT_EQ(actions[original_count], "added");
    EXPECT_EQ(actions[original_count + 1], "added");
    // The match needs an indented line right after the aaa.txt row, so aaa.txt is not the last
    // row.
    EXPECT_NE(veqtest::after_banner(run.out).find(" aaa.txt\n  "), std::string::npos);

    veqtest::expect_archive_holds(dir, "new.veq", veqtest::read_tree(dir / "work"));
    // The marked and the empty entry are still there, as unveq lists them.
    veqtest::ToolOptions options;
    options.working_directory = dir.path();
    veqtest::ToolRun listed_new = veqtest::run_tool({"-l", "new.veq"}, options);
    veqtest::ToolRun listed_old = veqtest::run_tool({"-l", "orig.veq"}, options);
    auto count_of = [](const std::string& text, const std::string& part) {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    };
    // Compared with the original's own count, since only some originals hold a marked entry.
    EXPECT_EQ(count_of(listed_new.out, "\nx "), count_of(listed_old.out, "\nx "));
    // The total counts the nameless entry as well: 5 + 2 gives "- 7 files", or 8 with a marked
    // entry.
    EXPECT_NE(listed_new.out.find("- " + std::to_string(original_count + 2) + " files"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Originals, PackLike, testing::ValuesIn(originals),
                         [](const testing::TestParamInfo<Original>& info) {
                             return std::string(info.param.label);
                         });

} // namespace
