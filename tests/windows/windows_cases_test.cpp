// What the Windows build does that the other end-to-end tests do not show:
// the Windows name rules with the files they write, names in the ANSI code
// page, Unicode and long paths, an archive over 2 GiB, console line ends
// with byte-identical files, the overwrite question through a pipe, large
// entries through temporary files, a hard link at the path of a file, and a
// full disk. The cases whose outcome is
// the same on both systems (or differs only as each system's conventions
// say) run against both builds; the others say which system they are about.
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "cli_expectations.h"
#include "extract_expectations.h"
#include "run_tool.h"
#include "small_disk.h"
#include "tool_system.h"

namespace {

using namespace veqtest;
namespace fs = std::filesystem;

const std::string output_folder_line = "- set output folder out\n";

// Runs the tool in `dir` with `arguments`, standard input empty.
ToolRun run_in(const TempDir& dir, const std::vector<std::string>& arguments,
               ToolOptions options = {})
{
    options.working_directory = dir.path();
    return run_tool(arguments, options);
}

// Each rule of the Windows name rewriting, with the file it makes below the
// output folder (as Linux sees it). The listing shows every name as stored.
struct NameRule {
    std::string stored;
    std::string written;
};

const std::vector<NameRule> name_rules = {
    {"a:b:\\second drive.txt", "b_/second drive.txt"},
    {"C:\\notes.txt:stream", "notes.txt_stream"},
    {"aux.dds", "_aux.dds"},
    {"con .txt", "_con .txt"},
    {"sounds\\NUL", "sounds/_NUL"},
    {"Com1.txt", "_Com1.txt"},
    {"lpt9", "_lpt9"},
    {"CONOUT$.log", "_CONOUT$.log"},
    {"conin$", "_conin$"},
    {"a.", "a_"},
    {"b. . ", "b____"},
    {"up/.. /x.txt", "up/___/x.txt"},
    {"d\\...\\y.txt", "d/___/y.txt"},
    {"e/..", "e/__"},
    {"what<>\"|?*.txt", "what______.txt"},
    {"ctrl\x01\x1f\ttab.txt", "ctrl___tab.txt"},
};

TEST(WindowsNames, EachRuleWritesTheFileItNames)
{
    SKIP_UNLESS_WINDOWS_TOOL("the Windows name rules");
    std::vector<PlannedEntry> entries;
    std::map<std::string, std::string> files;
    for (const NameRule& rule : name_rules) {
        entries.push_back(planned(rule.stored, "content of " + rule.written));
        files[rule.written] = "content of " + rule.written;
    }
    TempDir dir;
    write_file(dir / archive_name, build_planned(entries));
    fs::create_directory(dir / "out");

    expect_run(run_in(dir, {"-d", "out", archive_name}),
               {open_line() + output_folder_line + listing_header +
                    joined(listing_lines(entries)) + summary_line(entries.size()),
                "", 0});
    EXPECT_EQ(tree_below(dir / "out"), tree_of(files));
}

// Entry names are bytes in the ANSI code page (Windows-1252 under the tests'
// Wine): E9 is "é", 80 is "€". Linux keeps the bytes as they are.
TEST(WindowsNames, AreReadInTheAnsiCodePage)
{
    SKIP_UNLESS_WINDOWS_TOOL("the ANSI code page");
    const std::vector<PlannedEntry> entries = {
        planned("caf\xE9.txt", "coffee"),
        planned("\x80\\na\xEFve.txt", "euro"),
    };
    TempDir dir;
    write_file(dir / archive_name, build_planned(entries));

    expect_run(run_in(dir, {archive_name}),
               {open_line() + listing_header + joined(listing_lines(entries)) + summary_line(2),
                "", 0});
    EXPECT_EQ(tree_below(dir.path(), {archive_name}),
              tree_of(std::map<std::string, std::string>{
                  {"caf\xC3\xA9.txt", "coffee"},
                  {"\xE2\x82\xAC/na\xC3\xAFve.txt", "euro"},
              }));
}

// The archive path and the folder of -d may hold any character. Windows
// takes them from the wide command line and prints them in the ANSI code
// page, where Cyrillic and Japanese have no form ("?"), "ü" is FC and "€"
// is 80; Linux prints the bytes as given.
TEST(UnicodePaths, ArchiveAndFolderOfAnyCharacter)
{
    const std::string archive = "архив ü€ 日本.veq";
    const std::string folder = "выход-ü€日本";
    const std::vector<PlannedEntry> entries = {planned("inside\\file.txt", "unicode")};
    TempDir dir;
    write_file(dir / archive, build_planned(entries));
    fs::create_directory(dir / folder);

    const bool ansi = tool_is_windows();
    const std::string shown_archive = ansi ? "????? \xFC\x80 ??.veq" : archive;
    const std::string shown_folder = ansi ? std::string(5, '?') + "-\xFC\x80??" : folder;
    expect_run(run_in(dir, {"-d", folder, archive}),
               {open_line(shown_archive) + "- set output folder " + shown_folder + "\n" +
                    listing_header + joined(listing_lines(entries)) + summary_line(1),
                "", 0});
    EXPECT_EQ(tree_below(dir / folder), tree_of(entries));
}

// An archive and an output folder whose absolute paths are longer than 260
// characters, and an entry whose file ends up more than 500 characters deep.
TEST(LongPaths, WorkBeyond260Characters)
{
    TempDir dir;
    std::string deep_folder = dir.path();
    for (int level = 0; level < 10; ++level)
        deep_folder += "/folder-" + std::to_string(level) + "-of-a-long-path-name";
    ASSERT_GT(deep_folder.size(), 260u);
    fs::create_directories(deep_folder + "/out");
    std::string entry_name;
    for (int level = 0; level < 8; ++level)
        entry_name += "level-" + std::to_string(level) + "-of-the-entry-name\\";
    entry_name += "file.txt";
    const std::vector<PlannedEntry> entries = {planned(entry_name, "deep")};
    const std::string archive = deep_folder + "/a.veq";
    write_file(archive, build_planned(entries));
    const std::string out = deep_folder + "/out";
    ASSERT_GT(out.size() + entry_name.size(), 500u);

    expect_run(run_tool({"-d", out, archive}),
               {open_line(archive) + "- set output folder " + out + "\n" + listing_header +
                    joined(listing_lines(entries)) + summary_line(1),
                "", 0});
    EXPECT_EQ(tree_below(out), tree_of(entries));
}

// Writes `bytes` at `offset` into `path`, leaving the file's other bytes as
// they are; a hole before them stays a hole.
void write_at(const std::string& path, uint64_t offset, const std::string& bytes)
{
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good()) << "cannot write at " << offset << " in " << path;
}

// A sparse archive of 3 GiB: its table at 2.25 GiB and one entry's data at
// 3 GiB, so the table walk seeks, and extraction reads, past 2^31.
TEST(LargeArchive, Over2GiBListsAndExtracts)
{
    constexpr uint32_t table_offset = 0x90000000u;
    constexpr uint32_t far_offset = 0xC0000000u;
    WriterEntry near = make_entry("near.txt", "near the start");
    WriterEntry far = make_entry("far\\away.bin", std::string(5000, 'f'), Packing::ZlibDeflate);
    far.offset_override = far_offset;
    ArchiveOptions options;
    options.table_offset_override = table_offset;
    const std::string archive = build_archive({near, far}, options);
    // The writer puts the data after the header and the table after the data.
    const size_t table_start = first_data_offset(Generation::New) + near.data.size() +
                               far.data.size();

    TempDir dir;
    write_file(dir / archive_name, archive.substr(0, table_start));
    write_at(dir / archive_name, table_offset, archive.substr(table_start));
    write_at(dir / archive_name, far_offset, far.data);
    ASSERT_GT(fs::file_size(dir / archive_name), 3ull << 30);
    fs::create_directory(dir / "out");

    expect_run(run_in(dir, {"-d", "out", archive_name}),
               {open_line() + output_folder_line + listing_header +
                    listing_line(' ', 12, near.packed_size, near.size, near.name) +
                    listing_line(' ', far_offset, far.packed_size, far.size, far.name) +
                    summary_line(2),
                "", 0});
    EXPECT_EQ(tree_below(dir / "out"), tree_of(std::map<std::string, std::string>{
                                           {"near.txt", "near the start"},
                                           {"far/away.bin", std::string(5000, 'f')},
                                       }));
}

// Every byte value, the line ends of both systems and the Ctrl-Z that ends a
// text file on Windows, in each packing.
std::string binary_content()
{
    std::string bytes;
    for (int round = 0; round < 4; ++round) {
        for (int value = 0; value < 256; ++value)
            bytes.push_back(static_cast<char>(value));
    }
    return bytes + "line\r\nline\nend\x1a after\x1a\n\r";
}

// The console gets the line ends of its system ("\r\n" on Windows, "\n" on
// Linux, every one of them), and the files exactly the bytes of the archive.
TEST(ConsoleAndFiles, LineEndsOfTheSystemAndByteIdenticalFiles)
{
    const std::vector<PlannedEntry> entries = {
        planned("stored.bin", binary_content()),
        planned("lzw.bin", binary_content(), Packing::Lzw),
        planned("raw.bin", binary_content(), Packing::RawDeflate),
        planned("zlib.bin", binary_content(), Packing::ZlibDeflate),
    };
    TempDir dir;
    write_file(dir / archive_name, build_planned(entries));
    ToolOptions options;
    options.keep_line_ends = true;
    ToolRun run = run_in(dir, {archive_name}, options);

    std::string out = run.out;
    for (size_t at = out.find('\n'); at != std::string::npos; at = out.find('\n', at + 1)) {
        bool after_carriage_return = at > 0 && out[at - 1] == '\r';
        EXPECT_EQ(after_carriage_return, tool_is_windows()) << "line end at " << at;
    }
    std::string lines;
    for (size_t at = 0; at < out.size(); ++at) {
        if (!(out[at] == '\r' && at + 1 < out.size() && out[at + 1] == '\n'))
            lines += out[at];
    }
    EXPECT_EQ(after_banner(lines),
              open_line() + listing_header + joined(listing_lines(entries)) + summary_line(4));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(tree_below(dir.path(), {archive_name}), tree_of(entries));
}

// The overwrite question answered through a pipe, with the line ends a
// Windows program writes: "y\r\n" is a yes, "\r\n" an empty line.
struct PipedAnswerCase {
    std::string title;
    std::string answers;
    int status;
    size_t questions;
    bool replaced[2]; // a.txt, b.txt
};

std::ostream& operator<<(std::ostream& stream, const PipedAnswerCase& row)
{
    return stream << row.title;
}

class PipedAnswer : public testing::TestWithParam<PipedAnswerCase> {};

TEST_P(PipedAnswer, DecidesAsTyped)
{
    const PipedAnswerCase& row = GetParam();
    const std::vector<PlannedEntry> entries = {planned("a.txt", "new a"),
                                               planned("b.txt", "new b")};
    TempDir dir;
    write_file(dir / archive_name, build_planned(entries));
    write_file(dir / "a.txt", "old");
    write_file(dir / "b.txt", "old");
    ToolOptions options;
    options.input = row.answers;
    options.input_through_pipe = true;

    std::vector<std::string> lines = listing_lines(entries);
    std::string expected = open_line() + listing_header + lines[0] + overwrite_question;
    if (row.questions == 2)
        expected += lines[1] + overwrite_question;
    else if (row.status == 0)
        expected += lines[1];
    if (row.status == 0)
        expected += summary_line(2);
    expect_run(run_in(dir, {archive_name}, options), {expected, "", row.status});
    EXPECT_EQ(read_file(dir / "a.txt"), row.replaced[0] ? "new a" : "old");
    EXPECT_EQ(read_file(dir / "b.txt"), row.replaced[1] ? "new b" : "old");
}

const PipedAnswerCase piped_answer_cases[] = {
    {"YesTwice", "y\r\nY\r\n", 0, 2, {true, true}},
    {"AllOnce", "a\r\n", 0, 1, {true, true}},
    {"YesThenNo", "y\r\nn\r\n", 1, 2, {true, false}},
    {"EmptyLineRefuses", "\r\n", 1, 1, {false, false}},
};

INSTANTIATE_TEST_SUITE_P(OverwriteQuestion, PipedAnswer, testing::ValuesIn(piped_answer_cases),
                         [](const testing::TestParamInfo<PipedAnswerCase>& info) {
                             return info.param.title;
                         });

// An entry over 4 MiB is unpacked into a temporary file beside its name and
// renamed into place once complete. The file a user finds is an ordinary
// one: on Windows the temporary file's hidden attribute goes when it is
// placed (Wine keeps the DOS attributes in the extended attribute
// user.DOSATTRIB, 0x2 being hidden). A refusal at the question leaves the
// old file and no temporary name; a yes replaces it.
struct LargeEntryCase {
    std::string title;
    Packing packing;
    bool exists;        // a file is already at the name
    std::string answer; // to the question about it
};

std::ostream& operator<<(std::ostream& stream, const LargeEntryCase& row)
{
    return stream << row.title;
}

class LargeEntry : public testing::TestWithParam<LargeEntryCase> {};

// The DOS attributes Wine keeps for the file at `path` (0 when none).
unsigned long wine_dos_attributes(const std::string& path)
{
    char value[64] = {};
    ssize_t length = getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value - 1);
    return length > 0 ? strtoul(value, nullptr, 0) : 0;
}

TEST_P(LargeEntry, IsPlacedAsAnOrdinaryFileOrLeavesTheOldOne)
{
    const LargeEntryCase& row = GetParam();
    const std::string content = std::string(5u << 20, 'x') + "end";
    const std::vector<PlannedEntry> entries = {planned("sub\\big.bin", content, row.packing)};
    TempDir dir;
    write_file(dir / archive_name, build_planned(entries));
    fs::create_directories(dir / "out/sub");
    if (row.exists)
        write_file(dir / "out/sub/big.bin", "old");
    ToolOptions options;
    options.input = row.answer;

    bool refused = row.exists && row.answer != "y\n";
    std::string expected = open_line() + output_folder_line + listing_header +
                           listing_lines(entries)[0] + (row.exists ? overwrite_question : "");
    if (!refused)
        expected += summary_line(1);
    expect_run(run_in(dir, {"-d", "out", archive_name}, options), {expected, "", refused ? 1 : 0});
    EXPECT_EQ(tree_below(dir / "out"),
              tree_of(std::map<std::string, std::string>{{"sub/big.bin", refused ? "old" : content}}));
    if (veqtest::tool_is_windows()) {
        EXPECT_EQ(wine_dos_attributes(dir / "out/sub/big.bin") & 0x2, 0u);
    }
}

const LargeEntryCase large_entry_cases[] = {
    {"NewStored", Packing::Stored, false, ""},
    {"NewRawDeflate", Packing::RawDeflate, false, ""},
    {"ReplacedStored", Packing::Stored, true, "y\n"},
    {"ReplacedRawDeflate", Packing::RawDeflate, true, "y\n"},
    {"RefusedStored", Packing::Stored, true, "n\n"},
    {"RefusedRawDeflate", Packing::RawDeflate, true, "n\n"},
};

INSTANTIATE_TEST_SUITE_P(TemporaryFile, LargeEntry, testing::ValuesIn(large_entry_cases),
                         [](const testing::TestParamInfo<LargeEntryCase>& info) {
                             return info.param.title;
                         });

// A hard link at the path of a file is removed before the file is written,
// so the file it shares its data with, outside the output folder, stays.
TEST(HardLink, IsRemovedBeforeWriting)
{
    TempDir dir;
    fs::create_directories(dir / "out");
    write_file(dir / "outside.txt", "outside");
    fs::create_hard_link(dir / "outside.txt", dir / "out/linked.txt");
    const std::vector<PlannedEntry> entries = {planned("linked.txt", "from the archive")};
    write_file(dir / archive_name, build_planned(entries));
    ToolOptions options;
    options.input = "y\n";

    expect_run(run_in(dir, {"-d", "out", archive_name}, options),
               {open_line() + output_folder_line + listing_header + listing_lines(entries)[0] +
                    overwrite_question + summary_line(1),
                "", 0});
    EXPECT_EQ(read_file(dir / "outside.txt"), "outside");
    EXPECT_EQ(fs::hard_link_count(dir / "outside.txt"), 1u);
    EXPECT_EQ(tree_below(dir / "out"), tree_of(entries));
}

// The second entry does not fit the disk: the failed write ends the run
// with the system's reason, nothing of that entry stays, and the file
// before it does.
TEST(WriteFailure, FullDiskEndsTheRunWithTheSystemsReason)
{
    TempDir dir;
    fs::create_directory(dir / "out");
    SmallDisk disk(dir / "out", "64k");
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.error();
    const std::vector<PlannedEntry> entries = {
        planned("fits.txt", "fits"),
        planned("big.bin", std::string(1 << 20, 'b'), Packing::RawDeflate),
        planned("never.txt", "never"),
    };
    write_file(dir / archive_name, build_planned(entries));

    std::vector<std::string> lines = listing_lines(entries);
    expect_run(run_in(dir, {"-d", "out", archive_name}),
               {open_line() + output_folder_line + listing_header + lines[0] + lines[1],
                "\nError: No space left on device\n", 1});
    EXPECT_EQ(tree_below(dir / "out"), tree_of(std::map<std::string, std::string>{{"fits.txt", "fits"}}));
}

} // namespace
