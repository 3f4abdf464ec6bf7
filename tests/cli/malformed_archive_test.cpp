// Malformed and unusual archives end to end: every one ends with one of the
// fixed messages and its status, never a crash or a read past the end. The
// missing-byte counts of the incomplete-input message are exact.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_writer.h"
#include "cli_expectations.h"
#include "run_tool.h"

namespace {

using namespace veqtest;

const std::string container_message =
    "\nError: you must first decompress this file with an XCompress decompression\n"
    "       tool, or with a script that unwraps the container, and then run unveq\n"
    "       on the unwrapped archive\n";

std::string filename_too_long(const std::string& length)
{
    return "\nError: filename too long (" + length + ")\n";
}

std::string header(uint32_t word, uint32_t count, uint32_t table_offset)
{
    return u32_bytes(word) + u32_bytes(count) + u32_bytes(table_offset);
}

// One stored 'a.txt' holding 'hello': the table starts at 17, the entry's
// name at 21, its record at 26, its 8 skipped bytes at 39.
std::string hello_archive_cut_to(size_t length)
{
    return build_archive({make_entry("a.txt", "hello")}).substr(0, length);
}

const std::string hello_line = listing_line(' ', 12, 5, 5, "a.txt");

std::vector<WriterEntry> empty_entries(size_t count)
{
    return std::vector<WriterEntry>(count);
}

std::string archive_with_names(const std::vector<std::string>& names)
{
    std::vector<WriterEntry> entries;
    for (const std::string& name : names)
        entries.push_back(make_entry(name, ""));
    return build_archive(entries);
}

struct MalformedCase {
    std::string title;
    std::string archive;
    std::vector<std::string> options; // before the archive path
    std::string out;                  // after the open line
    int status;
};

std::ostream& operator<<(std::ostream& stream, const MalformedCase& row)
{
    return stream << row.title;
}

class MalformedArchive : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedArchive, EndsWithTheSpecifiedMessage)
{
    const MalformedCase& row = GetParam();
    TempDir dir;
    expect_run(run_on_archive(dir, row.archive, row.options),
               {open_line() + row.out, "", row.status});
}

std::vector<MalformedCase> malformed_cases()
{
    std::vector<MalformedCase> cases;
    cases.push_back({"EmptyFile", "", {}, incomplete_input(12), 1});
    cases.push_back({"FiveByteHeader", hello_archive_cut_to(5), {}, incomplete_input(7), 1});
    cases.push_back({"ElevenByteHeader", hello_archive_cut_to(11), {}, incomplete_input(1), 1});

    // A container is reported and counted as 0 files, with status 0.
    std::string zeros(28, '\0');
    cases.push_back({"ContainerMagicEd", from_hex("0f f5 12 ed") + zeros, {"-l"},
                     container_message + summary_line(0), 0});
    cases.push_back({"ContainerMagicEe", from_hex("0f f5 12 ee") + zeros, {},
                     container_message + summary_line(0), 0});
    cases.push_back({"ContainerMagicEvenWithNewFlag", from_hex("0f f5 12 ee") + zeros, {"-M"},
                     container_message + summary_line(0), 0});
    cases.push_back({"ContainerShorterThanTheHeader", from_hex("0f f5 12 ee"), {},
                     incomplete_input(8), 1});

    // The probe reads the first name length before the walk starts.
    cases.push_back({"TableCutAtItsStart", hello_archive_cut_to(17), {}, incomplete_input(4), 1});
    cases.push_back({"TableCutInTheName", hello_archive_cut_to(23), {"-l"},
                     listing_header + incomplete_input(3), 1});
    cases.push_back({"TableCutInTheRecord", hello_archive_cut_to(32), {"-l"},
                     listing_header + incomplete_input(7), 1});
    // The 8 bytes after the record are skipped by an unchecked seek.
    cases.push_back({"TableCutAfterTheRecord", hello_archive_cut_to(39), {"-l"},
                     listing_header + hello_line + summary_line(1), 0});

    // The second entry starts at 12 + 8 + 30 = 50; cut 2 bytes into its name.
    std::string two = build_archive({make_entry("a.txt", "hello"), make_entry("b.txt", "bye")});
    cases.push_back({"SecondEntryCut", two.substr(0, 50 + 4 + 2), {"-l"},
                     listing_header + listing_line(' ', 12, 5, 5, "a.txt") + incomplete_input(3),
                     1});

    cases.push_back({"TableOffsetPastTheEnd", header(1, 1, 1000) + std::string(8, '\0'), {"-M"},
                     incomplete_input(4), 1});
    // A = 1440 puts the old table before the start of the file: the offset
    // wraps to just below 4 GiB and the first name field cannot be read.
    cases.push_back({"OldTableBeforeTheFileStart", header(0, 0, 0) + u32_bytes(1440) + u32_bytes(0),
                     {"-m"}, old_generation_line + listing_header + incomplete_input(128), 1});

    std::string name_260(260, 'n');
    cases.push_back({"NameLength260", archive_with_names({name_260}), {"-l"},
                     listing_header + listing_line(' ', 12, 0, 0, name_260) + summary_line(1), 0});
    cases.push_back({"NameLength261", archive_with_names({std::string(261, 'n')}), {"-l"},
                     listing_header + filename_too_long("261"), 1});
    cases.push_back({"NameLength300", archive_with_names({std::string(300, 'n')}), {"-l"},
                     listing_header + filename_too_long("300"), 1});
    WriterEntry all_ones = make_entry("a.txt", "hello");
    all_ones.name_length_override = 0xFFFFFFFFu;
    cases.push_back({"NameLengthPrintedSigned", build_archive({all_ones}), {"-l"},
                     listing_header + filename_too_long("-1"), 1});
    // Past the three entries the probe looks at: the entries before it are
    // listed first.
    cases.push_back({"NameTooLongAfterListedEntries",
                     archive_with_names({"a", "b", "c", std::string(261, 'n')}), {"-l"},
                     listing_header + listing_line(' ', 12, 0, 0, "a") +
                         listing_line(' ', 12, 0, 0, "b") + listing_line(' ', 12, 0, 0, "c") +
                         filename_too_long("261"),
                     1});

    // A listing longer than one write of lines: every line comes before the
    // error of the entry cut short.
    std::vector<std::string> many_names;
    std::string many_lines = listing_header;
    for (int index = 0; index < 3000; ++index) {
        many_names.push_back("folder\\entry-" + std::to_string(10000 + index) + ".dds");
        many_lines += listing_line(' ', 12, 0, 0, many_names.back());
    }
    many_names.push_back("last.dds");
    std::string many = archive_with_names(many_names);
    size_t last_entry = many.size() - (4 + 8 + 13 + 8); // length, name, record, tail
    cases.push_back({"TableCutAfterManyListedEntries", many.substr(0, last_entry + 4 + 2), {"-l"},
                     many_lines + incomplete_input(6), 1});

    // No archive has more than 65535 entries: a larger little-endian count
    // is taken as big-endian. 65536 swaps to 256 and the table offset 12 to
    // 0x0C000000, past the end, where the probe cannot read a name length.
    cases.push_back({"LittleEndianCountOf65535", build_archive(empty_entries(65535)), {"-l"},
                     listing_header + summary_line(65535), 0});
    cases.push_back({"LittleEndianCountOf65536", build_archive(empty_entries(65536)), {"-l"},
                     incomplete_input(4), 1});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, MalformedArchive, testing::ValuesIn(malformed_cases()),
                         [](const testing::TestParamInfo<MalformedCase>& info) {
                             return info.param.title;
                         });

} // namespace
