// Listings end to end, for every kind of VEQ archive: both generations, both
// byte orders, the extra-byte layout with its markers, the filter and the
// forced generations. Every case lists with -l; the two complete example
// archives are also extracted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_writer.h"
#include "cli_expectations.h"
#include "run_tool.h"
#include "tool_system.h"

namespace {

using namespace veqtest;

// The complete new-generation example, byte by byte: header (word 1, one
// entry, table at 17), 'hello' at 12, then the entry: name length 5, 'a.txt'
// scrambled, record (offset 12, sizes 5 and 5, stored) and 8 zero bytes.
const std::string new_example = from_hex("01 00 00 00 01 00 00 00 11 00 00 00 "
                                         "68 65 6c 6c 6f "
                                         "05 00 00 00 61 14 00 d6 9c "
                                         "0c 00 00 00 05 00 00 00 05 00 00 00 00 "
                                         "00 00 00 00 00 00 00 00");

// The complete old-generation example: 'hi' at 0, one 144-byte entry (name
// field 'b.txt' XOR 3A padded with 3A, record offset 0, sizes 2 and 2,
// stored, 3 zero bytes), then A = 144 and the sign 00 00 80 3F.
const std::string old_example = from_hex("68 69 58 14 4e 42 4e") + std::string(123, '\x3a') +
                                from_hex("00 00 00 00 02 00 00 00 02 00 00 00 00 00 00 00 "
                                         "90 00 00 00 00 00 80 3f");

TEST(ExampleArchives, WriterProducesTheExamplesByteForByte)
{
    ASSERT_EQ(new_example.size(), 47u);
    ASSERT_EQ(old_example.size(), 154u);
    EXPECT_EQ(build_archive({make_entry("a.txt", "hello")}), new_example);
    ArchiveOptions old_options;
    old_options.generation = Generation::Old;
    EXPECT_EQ(build_archive({make_entry("b.txt", "hi")}, old_options), old_example);
}

TEST(ExampleArchives, NewGenerationListsAndExtracts)
{
    TempDir dir;
    expect_run(run_on_archive(dir, new_example, {}),
               {open_line() + listing_header +
                    "  0000000c 00000005 00000005 a.txt\n" + summary_line(1),
                "", 0});
    EXPECT_EQ(read_file(dir / "a.txt"), "hello");
}

TEST(ExampleArchives, OldGenerationListsAndExtracts)
{
    TempDir dir;
    expect_run(run_on_archive(dir, old_example, {}),
               {open_line() + old_generation_line + listing_header +
                    "  00000000 00000002 00000002 b.txt\n" + summary_line(1),
                "", 0});
    EXPECT_EQ(read_file(dir / "b.txt"), "hi");
}

struct ListingCase {
    std::string title;
    std::string archive;
    std::vector<std::string> options; // -l is added
    std::string listing;              // between the open line and the summary
    unsigned long count;
};

std::ostream& operator<<(std::ostream& stream, const ListingCase& row)
{
    return stream << row.title;
}

class Listing : public testing::TestWithParam<ListingCase> {};

TEST_P(Listing, ShowsEveryEntryAsStored)
{
    const ListingCase& row = GetParam();
    TempDir dir;
    std::vector<std::string> options = row.options;
    options.insert(options.begin(), "-l");
    expect_run(run_on_archive(dir, row.archive, options),
               {open_line() + row.listing + summary_line(row.count), "", 0});
}

ArchiveOptions with_generation(Generation generation, uint32_t old_name_field = 128)
{
    ArchiveOptions options;
    options.generation = generation;
    options.old_name_field = old_name_field;
    return options;
}

std::vector<WriterEntry> tree_entries()
{
    return {make_entry("data\\a.dds", "first"), make_entry("data/b.txt", "second"),
            make_entry("TEX\\C.DDS", "third!")};
}

// The same three entries listed from data that starts at `data_offset`.
std::string tree_listing(uint32_t data_offset)
{
    return listing_header + listing_line(' ', data_offset, 5, 5, "data\\a.dds") +
           listing_line(' ', data_offset + 5, 6, 6, "data/b.txt") +
           listing_line(' ', data_offset + 11, 6, 6, "TEX\\C.DDS");
}

std::vector<WriterEntry> with_markers(std::vector<WriterEntry> entries,
                                      const std::vector<uint8_t>& markers)
{
    for (size_t index = 0; index < entries.size(); ++index)
        entries[index].marker = markers[index];
    return entries;
}

ArchiveOptions extra_byte_layout()
{
    ArchiveOptions options;
    options.extra_byte_layout = true;
    return options;
}

// The entry line of the format's own example: data at 0x1000, 0x200 bytes.
WriterEntry remote_entry()
{
    WriterEntry entry;
    entry.name = "data\\a.dds";
    entry.size = 0x200;
    entry.packed_size = 0x200;
    entry.offset_override = 0x1000;
    return entry;
}

std::vector<ListingCase> listing_cases()
{
    std::vector<ListingCase> cases;
    cases.push_back({"NoEntries", from_hex("01 00 00 00 00 00 00 00 0c 00 00 00"), {},
                     listing_header, 0});
    cases.push_back({"NewLittleEndian", build_archive(tree_entries()), {}, tree_listing(12), 3});

    ArchiveOptions big;
    big.big_endian = true;
    cases.push_back({"NewBigEndian", build_archive(tree_entries(), big), {}, tree_listing(12), 3});
    // The big-endian signature wins over -m.
    cases.push_back({"NewBigEndianDespiteOldFlag", build_archive(tree_entries(), big), {"-m"},
                     tree_listing(12), 3});

    cases.push_back({"OldWideNames",
                     build_archive(tree_entries(), with_generation(Generation::Old)), {},
                     old_generation_line + tree_listing(0), 3});
    cases.push_back({"OldShortNames",
                     build_archive(tree_entries(), with_generation(Generation::Old, 16)), {},
                     old_generation_line + tree_listing(0), 3});
    std::vector<WriterEntry> long_name = {make_entry("textures/abcdefghij.dds", "x")};
    cases.push_back({"OldShortNamesCutTheName",
                     build_archive(long_name, with_generation(Generation::Old, 16)), {},
                     old_generation_line + listing_header +
                         listing_line(' ', 0, 1, 1, "textures/abcdefg"),
                     1});

    // Zero data first: nothing in the first 12 bytes or the trailer points
    // to the old generation, so only -m reads the table.
    std::vector<WriterEntry> zeros = {make_entry("zero.bin", std::string(12, '\0'))};
    std::string old_zeros = build_archive(zeros, with_generation(Generation::Old, 16));
    cases.push_back({"OldShortNamesUnseenWithoutFlag", old_zeros, {}, listing_header, 0});
    cases.push_back({"OldShortNamesWithOldFlag", old_zeros, {"-m"},
                     old_generation_line + listing_header +
                         listing_line(' ', 0, 12, 12, "zero.bin"),
                     1});

    // A new-generation archive followed by a word below the file size and
    // the old sign looks old; -M reads it as it is.
    std::string signed_new = build_archive(tree_entries()) + u32_bytes(16) + u32_bytes(0x3F800000);
    cases.push_back({"SignMakesItOld", signed_new, {}, old_generation_line + listing_header, 0});
    cases.push_back({"ForcedNew", signed_new, {"-M"}, tree_listing(12), 3});

    cases.push_back({"MarkersShowAsX",
                     build_archive(with_markers(tree_entries(), {0, 5, 1}), extra_byte_layout()),
                     {},
                     listing_header + listing_line(' ', 12, 5, 5, "data\\a.dds") +
                         listing_line('x', 17, 6, 6, "data/b.txt") +
                         listing_line('x', 23, 6, 6, "TEX\\C.DDS"),
                     3});
    // The last entry ends right after its record: its marker is end of file.
    std::string cut = build_archive(tree_entries(), extra_byte_layout());
    cut.resize(cut.size() - 9);
    cases.push_back({"MarkerAtEndOfFile", cut, {},
                     listing_header + listing_line(' ', 12, 5, 5, "data\\a.dds") +
                         listing_line(' ', 17, 6, 6, "data/b.txt") +
                         listing_line('x', 23, 6, 6, "TEX\\C.DDS"),
                     3});
    // With one entry the probe cannot see the marker; the 8-byte skip passes
    // over it.
    std::vector<WriterEntry> one_marked = with_markers({make_entry("a.txt", "hello")}, {5});
    cases.push_back({"MarkerOfALoneEntryUnseen", build_archive(one_marked, extra_byte_layout()),
                     {}, listing_header + listing_line(' ', 12, 5, 5, "a.txt"), 1});

    cases.push_back({"FormatExampleLine", build_archive({remote_entry()}), {},
                     listing_header + "  00001000 00000200 00000200 data\\a.dds\n", 1});
    std::vector<WriterEntry> marked_remote = {remote_entry(), remote_entry()};
    marked_remote[0].marker = 1;
    cases.push_back({"FormatExampleLineMarked", build_archive(marked_remote, extra_byte_layout()),
                     {},
                     listing_header + "x 00001000 00000200 00000200 data\\a.dds\n" +
                         "  00001000 00000200 00000200 data\\a.dds\n",
                     2});
    cases.push_back({"FilterRejectsTheExample", build_archive({remote_entry()}), {"-f", "*.txt"},
                     listing_header, 1});

    cases.push_back({"FilterByExtension", build_archive(tree_entries()), {"-f", "*.dds"},
                     listing_header + listing_line(' ', 12, 5, 5, "data\\a.dds") +
                         listing_line(' ', 23, 6, 6, "TEX\\C.DDS"),
                     3});
    cases.push_back({"FilterSeesDirectories", build_archive(tree_entries()), {"-f", "data?b*"},
                     listing_header + listing_line(' ', 17, 6, 6, "data/b.txt"), 3});

    std::vector<WriterEntry> with_empty = {make_entry("a.txt", "hi"), WriterEntry{},
                                           make_entry("b.txt", "x")};
    cases.push_back({"EmptyEntriesCountedNotListed", build_archive(with_empty), {},
                     listing_header + listing_line(' ', 12, 2, 2, "a.txt") +
                         listing_line(' ', 14, 1, 1, "b.txt"),
                     3});
    std::vector<WriterEntry> nameless = {make_entry("", "abcd")};
    cases.push_back({"EmptyNameWithDataListed", build_archive(nameless), {},
                     listing_header + listing_line(' ', 12, 4, 4, ""), 1});

    // The name is shown up to its first NUL, as %s shows it.
    std::vector<WriterEntry> with_nul = {make_entry(std::string("ab\0cd", 5), "x")};
    cases.push_back({"NameUpToItsFirstNul", build_archive(with_nul), {},
                     listing_header + listing_line(' ', 12, 1, 1, "ab"), 1});

    // Compressed entries list their packed and unpacked sizes.
    WriterEntry packed = make_entry("p.bin", std::string(1000, 'p'), Packing::ZlibDeflate);
    cases.push_back({"CompressedEntry", build_archive({packed}), {},
                     listing_header + listing_line(' ', 12, packed.packed_size, 1000, "p.bin"),
                     1});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, Listing, testing::ValuesIn(listing_cases()),
                         [](const testing::TestParamInfo<ListingCase>& info) {
                             return info.param.title;
                         });

// Names are listed as stored through a pipe or into a file, for scripts. On
// a terminal each byte below 0x20 and DEL (0x7F) is shown as "?", so that a
// name cannot move the cursor, rewrite earlier lines or set the window title;
// every other byte, those from 0x80 on included, is shown as stored.
struct ControlByteCase {
    std::string title;
    std::string name;
    std::string on_terminal;
};

std::ostream& operator<<(std::ostream& stream, const ControlByteCase& row)
{
    return stream << row.title;
}

class ControlBytesInNames : public testing::TestWithParam<ControlByteCase> {};

TEST_P(ControlBytesInNames, AreMaskedOnATerminalOnly)
{
    const ControlByteCase& row = GetParam();
    std::vector<WriterEntry> entries = {make_entry("first.txt", "1"), make_entry(row.name, "22")};
    TempDir dir;
    const std::string archive = build_archive(entries);
    auto expected_run = [&](const std::string& shown_name) {
        return ExpectedRun{open_line() + listing_header + listing_line(' ', 12, 1, 1, "first.txt") +
                               listing_line(' ', 13, 2, 2, shown_name) + summary_line(2),
                           "", 0};
    };

    expect_run(run_on_archive(dir, archive, {"-l"}), expected_run(row.name));
    // Wine draws a console of its own on a terminal, with escape sequences.
    SKIP_UNLESS_POSIX_TOOL("a pseudo-terminal");
    ToolOptions on_terminal;
    on_terminal.output_on_terminal = true;
    expect_run(run_on_archive(dir, archive, {"-l"}, on_terminal), expected_run(row.on_terminal));
}

const ControlByteCase control_byte_cases[] = {
    {"PlainName", "data\\a.dds", "data\\a.dds"},
    {"ClearScreenAndHome", "\x1b[2J\x1b[Hsecret.dds", "?[2J?[Hsecret.dds"},
    {"WindowTitle", "\x1b]0;title\x07x.bin", "?]0;title?x.bin"},
    {"CarriageReturnOverwritesTheLine", "evil.exe\r  0000000c ok.txt", "evil.exe?  0000000c ok.txt"},
    {"NewlineAndTab", "a\nb\tc", "a?b?c"},
    {"LowestAndHighestControlBytes", "\x01x\x1f", "?x?"},
    {"Delete", "del\x7f.txt", "del?.txt"},
    {"BytesFrom0x80Kept", "caf\xc3\xa9\x80\x9b\xff", "caf\xc3\xa9\x80\x9b\xff"},
    {"SpaceAndTildeKept", " ~x~ ", " ~x~ "},
};

INSTANTIATE_TEST_SUITE_P(Listing, ControlBytesInNames, testing::ValuesIn(control_byte_cases),
                         [](const testing::TestParamInfo<ControlByteCase>& info) {
                             return info.param.title;
                         });

// Marked entries are never written, with or without -l.
TEST(MarkedEntries, AreListedButNotExtracted)
{
    TempDir dir;
    std::string archive =
        build_archive(with_markers(tree_entries(), {0, 5, 0}), extra_byte_layout());
    expect_run(run_on_archive(dir, archive, {"-d", "."}),
               {open_line() + "- set output folder .\n" + listing_header +
                    listing_line(' ', 12, 5, 5, "data\\a.dds") +
                    listing_line('x', 17, 6, 6, "data/b.txt") +
                    listing_line(' ', 23, 6, 6, "TEX\\C.DDS") + summary_line(3),
                "", 0});
    EXPECT_EQ(read_file(dir / "data/a.dds"), "first");
    EXPECT_FALSE(file_exists(dir / "data/b.txt"));
    EXPECT_EQ(read_file(dir / "TEX/C.DDS"), "third!");
}

// The filter decides what is written, not only what is listed.
TEST(FilteredEntries, AreNeitherListedNorExtracted)
{
    TempDir dir;
    expect_run(run_on_archive(dir, build_archive(tree_entries()), {"-f", "*.txt"}),
               {open_line() + listing_header + listing_line(' ', 17, 6, 6, "data/b.txt") +
                    summary_line(3),
                "", 0});
    EXPECT_EQ(read_file(dir / "data/b.txt"), "second");
    EXPECT_FALSE(file_exists(dir / "data/a.dds"));
    EXPECT_FALSE(file_exists(dir / "TEX"));
}

} // namespace
