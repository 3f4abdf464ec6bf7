// Testing an archive (-t) end to end: the run lists every entry and unpacks
// every one an extraction would write, decoder trial and all, and writes
// nothing, asks nothing and enters no output folder. Marked entries and
// entries the -f pattern leaves out are not unpacked, as in an extraction;
// the first entry that does not unpack to its size ends the run with the
// extraction's message and status. So does the first entry whose file an
// extraction into an empty folder could not write (a name that names a
// folder or nothing, a file where a folder must be, or the other way round),
// with the system's reason that extraction shows. -l and -t choose what the
// run does with the entries: of the two, the one given later wins.
//
// Each case runs as expect_test_run (extract_expectations.h) says: with one
// worker over files of the entries' names, and with eight in an empty folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "cli_expectations.h"
#include "extract_expectations.h"
#include "run_tool.h"

namespace {

using namespace veqtest;

// Text of `length` bytes that packs well, different for each `seed`.
std::string text_of(unsigned seed, size_t length)
{
    std::string text;
    for (unsigned line = 0; text.size() < length; ++line)
        text += "entry " + std::to_string(seed) + " line " + std::to_string(line * 31 % 97) +
                "\n";
    return text.substr(0, length);
}

// An entry whose data lies past the end of the archive: all of its packed
// size is missing.
PlannedEntry past_the_end(const std::string& name, Packing packing = Packing::Lzw)
{
    PlannedEntry entry = planned(name, "cut short", packing);
    entry.written.offset_override = 0xFFFFFF00u;
    return entry;
}

// A compressed entry no decoder unpacks to its size: 40 bytes of text
// claiming to be 4096 bytes once unpacked.
PlannedEntry undecodable(const std::string& name)
{
    PlannedEntry entry = planned(name, text_of(7, 40));
    entry.written.compressed = 1;
    entry.written.size = 4096;
    return entry;
}

struct TestRunCase {
    std::string title;
    std::vector<PlannedEntry> entries;
    ArchiveOptions archive;
    std::vector<std::string> options; // before -t
    std::set<size_t> unlisted;        // entries the -f pattern leaves out
    std::optional<size_t> failing_entry;
    std::string error;
};

std::ostream& operator<<(std::ostream& stream, const TestRunCase& row)
{
    return stream << row.title;
}

ExpectedRun expected_run(const TestRunCase& row)
{
    std::vector<std::string> lines = listing_lines(row.entries, row.archive.generation);
    std::string out = open_line();
    if (row.archive.generation == Generation::Old)
        out += old_generation_line;
    out += listing_header;
    size_t end = row.failing_entry.value_or(row.entries.size());
    for (size_t index = 0; index < end; ++index) {
        if (row.unlisted.count(index) == 0)
            out += lines[index];
    }
    out += row.failing_entry ? lines[end] + row.error : summary_line(row.entries.size());
    return {out, "", row.failing_entry ? 1 : 0};
}

class TestRun : public testing::TestWithParam<TestRunCase> {};

TEST_P(TestRun, UnpacksWhatAnExtractionWouldWriteAndWritesNothing)
{
    const TestRunCase& row = GetParam();
    expect_test_run(build_archive(written_entries(row.entries), row.archive), row.options,
                    expected_run(row), row.entries);
}

// Many entries in one folder and a few in others, so that workers unpack
// far ahead of the entry whose turn it is; `packing_at` chooses each
// entry's packing.
template <typename PackingAt> std::vector<PlannedEntry> many_entries(PackingAt packing_at)
{
    std::vector<PlannedEntry> entries;
    for (unsigned index = 0; index < 120; ++index) {
        std::string folder = index % 10 == 0 ? "maps\\" : "tex\\";
        entries.push_back(planned(folder + "file" + std::to_string(index) + ".bin",
                                  text_of(index, 200 + index * 37 % 3000), packing_at(index)));
    }
    return entries;
}

std::vector<TestRunCase> test_run_cases()
{
    std::vector<TestRunCase> cases;
    const std::string readme = "Readme of the tested archive.\n";

    ArchiveOptions marked_layout;
    marked_layout.extra_byte_layout = true;
    std::vector<PlannedEntry> with_marked = {planned("readme.txt", readme),
                                             past_the_end("marked\\cut.bin"),
                                             undecodable("marked\\wrong.bin"),
                                             planned("tex\\a.dds", text_of(1, 900), Packing::Lzw)};
    with_marked[1].written.marker = 1;
    with_marked[2].written.marker = 7;
    cases.push_back({"MarkedEntriesAreListedNotUnpacked", with_marked, marked_layout, {}, {},
                     std::nullopt, ""});

    // Unmarked, the same entries end the run.
    std::vector<PlannedEntry> unmarked = with_marked;
    unmarked[1].written.marker = 0;
    cases.push_back({"UnmarkedEntryPastTheEnd", unmarked, marked_layout, {}, {}, 1,
                     incomplete_input(unmarked[1].written.packed_size)});
    unmarked[1].written.marker = 1;
    unmarked[2].written.marker = 0;
    cases.push_back({"UnmarkedUndecodableEntry", unmarked, marked_layout, {}, {}, 2,
                     wrong_size_after_zlib(unmarked[2].written)});

    // -f: entries it leaves out are neither listed nor unpacked.
    cases.push_back({"FilterLeavesEntriesOut",
                     {planned("readme.txt", readme), past_the_end("cut.bin"),
                      planned("notes.txt", text_of(2, 700), Packing::RawDeflate),
                      undecodable("wrong.bin")},
                     {},
                     {"-f", "*.txt"},
                     {1, 3},
                     std::nullopt,
                     ""});

    const std::vector<PlannedEntry> small_tree = {
        planned("readme.txt", readme), planned("a\\b.bin", text_of(3, 5000), Packing::Lzw),
        planned("c.bin", text_of(4, 100), Packing::ZlibDeflate)};
    ArchiveOptions big_endian;
    big_endian.big_endian = true;
    cases.push_back({"NewGenerationBigEndian", small_tree, big_endian, {}, {}, std::nullopt, ""});
    ArchiveOptions old_generation;
    old_generation.generation = Generation::Old;
    cases.push_back({"OldGeneration", small_tree, old_generation, {}, {}, std::nullopt, ""});

    // Workers far ahead: they unpack later entries with LZW while the run
    // is still at LZW; the late deflate entries move the trial on.
    cases.push_back({"LateChangeToRawDeflate",
                     many_entries([](unsigned index) {
                         return index < 100 ? Packing::Lzw : Packing::RawDeflate;
                     }),
                     {},
                     {},
                     {},
                     std::nullopt,
                     ""});
    cases.push_back({"LateChangeToZlib",
                     many_entries([](unsigned index) {
                         return index < 110 ? (index % 3 == 0 ? Packing::Stored : Packing::Lzw)
                                            : Packing::ZlibDeflate;
                     }),
                     {},
                     {},
                     {},
                     std::nullopt,
                     ""});
    // After deflate no entry is tried with LZW again: the LZW entry late in
    // the table ends the run, however far ahead the workers unpacked it.
    std::vector<PlannedEntry> back_to_lzw = many_entries([](unsigned index) {
        return index < 90 ? Packing::RawDeflate : Packing::Lzw;
    });
    cases.push_back({"LzwAfterRawDeflate", back_to_lzw, {}, {}, {}, 90,
                     wrong_size_after_zlib(back_to_lzw[90].written)});
    std::vector<PlannedEntry> late_failure = many_entries([](unsigned) { return Packing::Lzw; });
    late_failure[77] = undecodable("tex\\wrong.bin");
    cases.push_back({"UndecodableEntryLate", late_failure, {}, {}, {}, 77,
                     wrong_size_after_zlib(late_failure[77].written)});
    std::vector<PlannedEntry> late_cut = many_entries([](unsigned) { return Packing::Stored; });
    late_cut[101] = past_the_end("maps\\cut.bin", Packing::Stored);
    cases.push_back({"StoredEntryPastTheEndLate", late_cut, {}, {}, {}, 101,
                     incomplete_input(late_cut[101].written.size)});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, TestRun, testing::ValuesIn(test_run_cases()),
                         [](const testing::TestParamInfo<TestRunCase>& info) {
                             return info.param.title;
                         });

// Names an extraction into an empty folder cannot write, alone or after the
// entries before them. The extraction, -d into a fresh empty folder with
// every overwrite question answered "a", is the judge: the test run must end
// with its status and its standard error, and print its standard output
// but for the output folder's line and the question, which only an
// extraction shows. Each row says at which entry that extraction ends, on
// POSIX and on Windows, whose name rules differ ("a\.." is the file
// "a\__" there, and "A" and "a" are one name).
struct UnwritableCase {
    std::string title;
    std::vector<PlannedEntry> entries;
    std::optional<size_t> failing_entry;            // on POSIX
    std::optional<size_t> failing_entry_on_windows; // and on Windows
};

std::ostream& operator<<(std::ostream& stream, const UnwritableCase& row)
{
    return stream << row.title;
}

// Removes every occurrence of `piece` from `text`.
std::string without(std::string text, const std::string& piece)
{
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at))
        text.erase(at, piece.size());
    return text;
}

std::string long_name(size_t length)
{
    return std::string(length, 'n');
}

const std::string folder_line = "- set output folder out\n";

// The extraction of `archive` with one worker into a fresh empty folder,
// every question answered "a".
ToolRun extraction_into_empty_folder(const std::string& archive)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "out");
    ToolOptions answer_all;
    answer_all.input = "a\n";
    return run_on_archive(dir, archive, {"-j", "1", "-d", "out"}, answer_all);
}

// What a test run of the same archive must show: the extraction's status and
// texts, but for the lines only an extraction prints.
ExpectedRun as_a_test_run(const ToolRun& extraction)
{
    return {without(without(after_banner(extraction.out), overwrite_question), folder_line),
            extraction.err, extraction.status};
}

class UnwritableName : public testing::TestWithParam<UnwritableCase> {};

TEST_P(UnwritableName, EndsTheTestWhereTheExtractionEnds)
{
    const UnwritableCase& row = GetParam();
    std::optional<size_t> failing =
        tool_is_windows() ? row.failing_entry_on_windows : row.failing_entry;
    std::string archive = build_planned(row.entries);

    ToolRun extraction = extraction_into_empty_folder(archive);
    std::vector<std::string> lines = listing_lines(row.entries);
    size_t listed = failing ? *failing + 1 : lines.size();
    ASSERT_EQ(extraction.status, failing ? 1 : 0) << extraction.err;
    ASSERT_EQ(without(after_banner(extraction.out), overwrite_question),
              open_line() + folder_line + listing_header + joined(lines, listed) +
                  (failing ? "" : summary_line(lines.size())));
    if (failing) {
        ASSERT_EQ(extraction.err.rfind("\nError: ", 0), 0u) << extraction.err;
    }
    expect_test_run(archive, {}, as_a_test_run(extraction), {});
}

// Small archives of random names built from parts that meet each other
// (folders and files of one name, in either case, also beyond ASCII: "\xE9"
// and "\xC9" are "é" and "É" in the ANSI code page; ".", "..", empty parts,
// both separators) or that the rewriting changes (a drive, a space, a
// trailing dot, a device name), and a part too long for a file system, a
// fixed sequence of them: each test run must end as the extraction into an
// empty folder ends.
TEST(UnwritableNames, RandomArchivesEndAsTheirExtraction)
{
    std::mt19937 random(23);
    const std::string parts[] = {"a", "A", "b",   ".",   "..",   "",       "c:",
                                 " ", "a.", "nul", "\xE9", "\xC9", long_name(256)};
    for (int archive_number = 0; archive_number < 32; ++archive_number) {
        std::vector<PlannedEntry> entries;
        std::string names;
        size_t entry_count = 2 + random() % 4;
        for (size_t index = 0; index < entry_count; ++index) {
            std::string name;
            for (size_t part = 0, count = 1 + random() % 3; part < count; ++part)
                name += std::string(part > 0 ? (random() % 2 ? "\\" : "/") : "") +
                        parts[random() % std::size(parts)];
            entries.push_back(planned(name, "entry " + std::to_string(index)));
            names += " \"" + name + "\"";
        }
        SCOPED_TRACE("names" + names);
        std::string archive = build_planned(entries);
        expect_test_run(archive, {}, as_a_test_run(extraction_into_empty_folder(archive)), {});
        if (testing::Test::HasFailure())
            return;
    }
}

const UnwritableCase unwritable_cases[] = {
    {"EmptyName", {planned("readme.txt", "r"), planned("", "x")}, 1, 1},
    {"NameOfDotsAndSeparators", {planned("..\\./", "x")}, 0, 0},
    {"DriveAndColonsOnly", {planned("c::", "x")}, 0, 0},
    {"TrailingSeparator", {planned("a.txt", "a"), planned("dir\\", "x")}, 1, 1},
    {"TrailingSeparatorAfterAFile", {planned("dir", "d"), planned("dir/", "x")}, 1, 1},
    {"TrailingSeparatorOfAFolderMade", {planned("dir\\a", "d"), planned("dir\\", "x")}, 1, 1},
    {"TrailingSeparatorBelowAFile", {planned("a", "a"), planned("a\\b\\", "x")}, 1, 1},
    // The name before the separator is never looked up, so its length does
    // not count.
    {"TrailingSeparatorAfterALongName", {planned(long_name(256) + "/", "x")}, 0, 0},
    {"DotDotLast", {planned("a\\..", "x"), planned("b", "b")}, 0, std::nullopt},
    {"DotLast", {planned("a/.", "x")}, 0, std::nullopt},
    {"DotDotLastAfterAFile", {planned("a", "a"), planned("a\\..", "x")}, 1, 1},
    {"FileThenFolderOfItsName", {planned("a", "1"), planned("a\\b.txt", "2")}, 1, 1},
    {"FileThenDeeperFolder",
     {planned("a", "1"), planned("x", "2"), planned("a/b\\c", "3")},
     2,
     2},
    {"FolderThenFileOfItsName", {planned("a\\b.txt", "2"), planned("a", "1")}, 1, 1},
    {"DeepFolderThenFile", {planned("a\\b\\c", "1"), planned("a/b", "2")}, 1, 1},
    // Windows makes the "." a "_": another folder.
    {"SameFolderWrittenTwoWays",
     {planned("a//b", "1"), planned("a\\.\\b\\c", "2")},
     1,
     std::nullopt},
    {"FileAndFolderInOtherCase", {planned("A", "1"), planned("a\\b", "2")}, std::nullopt, 1},
    {"FolderAndFileInOtherCase", {planned("a\\b", "1"), planned("A", "2")}, std::nullopt, 1},
    {"NameTooLong", {planned(long_name(256), "x")}, 0, 0},
    {"FolderNameTooLong",
     {planned("a\\" + long_name(255), "1"), planned(long_name(256) + "\\b", "2")},
     1,
     1},
    // What an extraction writes: the later entry of a name replaces the
    // earlier file (asked, and allowed), names that differ only in case are
    // two files on POSIX and one on Windows.
    {"RepeatedName", {planned("a\\b", "1"), planned("c", "2"), planned("a/b", "3")}, std::nullopt,
     std::nullopt},
    {"NamesInOtherCase", {planned("Tex\\A.dds", "1"), planned("tex\\a.DDS", "2")}, std::nullopt,
     std::nullopt},
    {"FoldersSharedByFiles",
     {planned("a\\b\\c", "1"), planned("a\\b2", "2"), planned("a\\b\\d", "3")},
     std::nullopt,
     std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Table, UnwritableName, testing::ValuesIn(unwritable_cases),
                         [](const testing::TestParamInfo<UnwritableCase>& info) {
                             return info.param.title;
                         });

// -l and -t in either order, on an archive whose second entry no decoder
// unpacks: listing it passes, testing it fails. Neither enters the folder
// of -d, which does not exist.
struct ModeCase {
    std::string title;
    std::vector<std::string> options;
    bool tests; // the run tests the entries (else it only lists)
};

std::ostream& operator<<(std::ostream& stream, const ModeCase& row)
{
    return stream << row.title;
}

class ListOrTest : public testing::TestWithParam<ModeCase> {};

TEST_P(ListOrTest, TheLaterOptionWins)
{
    const ModeCase& row = GetParam();
    std::vector<PlannedEntry> entries = {planned("readme.txt", "read me"),
                                         undecodable("wrong.bin"),
                                         planned("after.txt", "after")};
    std::vector<std::string> lines = listing_lines(entries);
    ExpectedRun expected =
        row.tests ? ExpectedRun{open_line() + listing_header + lines[0] + lines[1] +
                                    wrong_size_after_zlib(entries[1].written),
                                "", 1}
                  : ExpectedRun{open_line() + listing_header + joined(lines) +
                                    summary_line(entries.size()),
                                "", 0};
    for (const char* workers : {"1", "4"}) {
        SCOPED_TRACE(std::string("-j ") + workers);
        TempDir dir;
        std::vector<std::string> options = row.options;
        options.insert(options.end(), {"-j", workers});
        expect_run(run_on_archive(dir, build_planned(entries), options), expected);
        EXPECT_EQ(tree_below(dir.path(), {archive_name}), OutputTree());
    }
}

const ModeCase mode_cases[] = {
    {"ListThenTest", {"-l", "-t"}, true},
    {"TestThenList", {"-t", "-l"}, false},
    {"ListTestList", {"/l", "/t", "-l"}, false},
    {"TestThenListWithFolder", {"-t", "-d", "missing", "-l"}, false},
    {"ListThenTestWithFolder", {"-l", "-d", "missing", "-t"}, true},
};

INSTANTIATE_TEST_SUITE_P(Table, ListOrTest, testing::ValuesIn(mode_cases),
                         [](const testing::TestParamInfo<ModeCase>& info) {
                             return info.param.title;
                         });

} // namespace
