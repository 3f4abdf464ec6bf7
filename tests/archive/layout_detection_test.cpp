// Layout detection in process: each rule of the generation chain, the
// byte-order rule, the entry layout probe and the container test, each on a
// small file built here. Every case also checks that the file is left at the
// table start. Cases that end the run are covered end to end in tests/cli.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "extract/table_walk.h"
#include "archive_writer.h"

namespace {

using veqtest::ArchiveOptions;
using veqtest::build_archive;
using veqtest::Generation;
using veqtest::make_entry;
using veqtest::u32_bytes;
using veqtest::WriterEntry;

constexpr uint32_t old_sign = 0x3F800000u; // the float 1.0

// A read-only view of `bytes` as an archive stream at its start.
class ArchiveFile {
public:
    explicit ArchiveFile(const std::string& bytes) : file_(tmpfile())
    {
        fwrite(bytes.data(), 1, bytes.size(), file_);
        rewind(file_);
    }
    ~ArchiveFile() { fclose(file_); }
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;
    FILE* get() const { return file_; }

private:
    FILE* file_;
};

std::string header(uint32_t word, uint32_t count, uint32_t table_offset)
{
    return u32_bytes(word) + u32_bytes(count) + u32_bytes(table_offset);
}

std::string trailer(uint32_t a, uint32_t b)
{
    return u32_bytes(a) + u32_bytes(b);
}

std::vector<WriterEntry> three_entries(const std::string& first_content = "hello")
{
    return {make_entry("a.txt", first_content), make_entry("b.txt", "abc"),
            make_entry("c.txt", "")};
}

// An old short-name archive whose single entry's data makes the first 12
// bytes of the file read as the given header.
std::string old_short_archive_with_header(uint32_t word, uint32_t count, uint32_t table_offset)
{
    WriterEntry entry = make_entry("x", header(word, count, table_offset));
    ArchiveOptions options;
    options.generation = Generation::Old;
    options.old_name_field = 16;
    return build_archive({entry}, options);
}

struct DetectionCase {
    std::string title;
    std::string bytes;
    int format_mode_before; // as the options left it: -1 (-M), 0, 1 (-m)
    int format_mode;
    int big_endian;
    int extra_byte_layout;
    uint32_t entry_count;
    uint32_t table_offset;
    uint32_t name_field_length; // old generation only
};

std::ostream& operator<<(std::ostream& stream, const DetectionCase& row)
{
    return stream << row.title;
}

std::vector<DetectionCase> generation_cases()
{
    std::vector<DetectionCase> cases;

    std::string little = build_archive(three_entries());
    cases.push_back({"NewLittleEndian", little, 0, 0, 0, 0, 3, 12 + 8, 0});

    // The same archive ending in a word below the file size and the sign.
    std::string signed_old = build_archive(three_entries(std::string(100, 'h'))) +
                             trailer(144, old_sign);
    uint32_t signed_old_size = static_cast<uint32_t>(signed_old.size());
    cases.push_back({"SignAtTheEndMakesItOld", signed_old, 0, 1, 0, 0, 1,
                     signed_old_size - 8 - 144, 128});

    ArchiveOptions big_options;
    big_options.big_endian = true;
    std::vector<WriterEntry> five = three_entries();
    five.push_back(make_entry("d.txt", "d"));
    five.push_back(make_entry("e.txt", "e"));
    std::string big = build_archive(five, big_options);
    uint32_t big_table = 12 + 5 + 3 + 0 + 1 + 1;
    cases.push_back({"SignatureMakesItNewBigEndian", big, 0, 0, 1, 0, 5, big_table, 0});
    cases.push_back({"SignatureBeatsTheOldFlag", big, 1, 0, 1, 0, 5, big_table, 0});

    // 00 00 00 01 00 00 with a count of 0: new generation, and nothing makes
    // it big-endian, so the big-endian table offset 12 is taken as it stands.
    std::string zero_signed = u32_bytes(1, true) + u32_bytes(0, true) + u32_bytes(12, true);
    cases.push_back({"SignatureWithZeroCountStaysLittleEndian", zero_signed, 0, 0, 0, 0, 0,
                     0x0C000000u, 0});

    // 20 bytes: header and a trailer A = 4, B = the sign.
    std::string small_signed = header(1, 0, 12) + trailer(4, old_sign);
    cases.push_back({"SmallSignedFileIsOld", small_signed, 0, 1, 0, 0, 0, 20 - 8 - 4, 128});
    cases.push_back({"ForcedNewSkipsTheTests", small_signed, -1, 0, 0, 0, 0, 12, 0});

    std::string sign_too_large = header(1, 0, 12) + trailer(20, old_sign);
    cases.push_back({"SignNeedsAWordBelowTheFileSize", sign_too_large, 0, 0, 0, 0, 0, 12, 0});

    cases.push_back({"TableOffsetBeyondTheFileIsOld",
                     old_short_archive_with_header(1, 0, 0x00FFFF00u), 0, 1, 0, 0, 1, 12, 16});
    cases.push_back({"ImplausibleCountIsOld", old_short_archive_with_header(1, 0x01010101u, 0),
                     0, 1, 0, 0, 1, 12, 16});

    // The count at the plausible limit is new generation; above 0xFFFF it is
    // byte-swapped, and so is the table offset 0. The probe then reads the
    // header word 1 big-endian as a huge name length.
    std::string limit_count = header(1, 0x01010100u, 0) + trailer(0, 0);
    cases.push_back({"CountAtThePlausibleLimitIsNew", limit_count, 0, 0, 1, 1, 0x00010101u, 0, 0});
    std::string swapped_count = header(1, 0x00010000u, 0) + trailer(0, 0);
    cases.push_back({"CountAboveFfffIsByteSwapped", swapped_count, 0, 0, 1, 1, 256, 0, 0});

    ArchiveOptions most_options;
    most_options.count_override = 0xFFFF;
    std::string most = build_archive({WriterEntry{}, WriterEntry{}, WriterEntry{}}, most_options);
    cases.push_back({"CountFfffStaysLittleEndian", most, 0, 0, 0, 0, 0xFFFF, 12, 0});

    // -m alone: the last 8 bytes are the zero tail of the last entry, so
    // A = 0 and B = 0: short names, no entries, table at the end.
    uint32_t little_size = static_cast<uint32_t>(little.size());
    cases.push_back({"OldFlagAlone", little, 1, 1, 0, 0, 0, little_size - 4, 16});

    std::string wide = std::string(1000 - 8, '\0') + trailer(720, old_sign);
    cases.push_back({"OldWideNames", wide, 0, 1, 0, 0, 5, 1000 - 728, 128});
    std::string wide_remainder = std::string(1000 - 8, '\0') + trailer(150, old_sign);
    cases.push_back({"OldWideNamesDropTheRemainder", wide_remainder, 0, 1, 0, 0, 1, 1000 - 158,
                     128});
    std::string short_names = std::string(400 - 8, '\0') + trailer(0, 320);
    cases.push_back({"OldShortNames", short_names, 1, 1, 0, 0, 10, 400 - 324, 16});

    // The byte-order rule holds for the old generation too; A and B
    // themselves are never swapped.
    std::string old_many = header(0, 0, 0) + trailer(0, 32 * 0x10000u);
    cases.push_back({"OldCountAboveFfffIsByteSwapped", old_many, 1, 1, 1, 0, 256,
                     swap32(20 - 4 - 32 * 0x10000u), 16});
    return cases;
}

std::vector<DetectionCase> probe_cases()
{
    ArchiveOptions marker_options;
    marker_options.extra_byte_layout = true;
    std::vector<WriterEntry> three = three_entries();
    std::vector<WriterEntry> two(three.begin(), three.begin() + 2);
    std::vector<WriterEntry> one = {make_entry("a.txt", "hello")};
    ArchiveOptions no_count = marker_options;
    no_count.count_override = 0;

    auto named = [](uint32_t name_length) {
        return build_archive({make_entry(std::string(name_length, 'n'), "x"),
                              make_entry("b.txt", "")});
    };
    return {
        {"ProbeWithoutMarkers", build_archive(three), 0, 0, 0, 0, 3, 20, 0},
        {"ProbeFindsMarkersInThreeEntries", build_archive(three, marker_options), 0, 0,
         0, 1, 3, 20, 0},
        {"ProbeFindsMarkersInTwoEntries", build_archive(two, marker_options), 0, 0, 0, 1, 2, 20,
         0},
        {"ProbeCannotSeeMarkersInOneEntry", build_archive(one, marker_options), 0, 0, 0, 0, 1, 17,
         0},
        {"ProbeWithCountZeroReadsNothing", build_archive(three, no_count), 0, 0, 0, 0, 0,
         20, 0},
        {"ProbeAcceptsNameLength259", named(259), 0, 0, 0, 0, 2, 13, 0},
        {"ProbeTakesNameLength260AsMarkers", named(260), 0, 0, 0, 1, 2, 13, 0},
        {"ProbeTakesNameLength300AsMarkers", named(300), 0, 0, 0, 1, 2, 13, 0},
    };
}

class DetectLayout : public testing::TestWithParam<DetectionCase> {
protected:
    void SetUp() override { reset_run_settings(); }
    void TearDown() override { reset_run_settings(); }
};

TEST_P(DetectLayout, SettlesGenerationByteOrderAndEntryLayout)
{
    const DetectionCase& row = GetParam();
    settings.format_mode = row.format_mode_before;
    ArchiveFile archive(row.bytes);

    ArchiveLayout layout = detect_layout(archive.get());

    EXPECT_FALSE(layout.is_container);
    EXPECT_EQ(settings.format_mode, row.format_mode);
    EXPECT_EQ(settings.big_endian, row.big_endian);
    EXPECT_EQ(settings.extra_byte_layout, row.extra_byte_layout);
    EXPECT_EQ(layout.entry_count, row.entry_count);
    EXPECT_EQ(layout.table_offset, row.table_offset);
    if (row.format_mode == 1) {
        EXPECT_EQ(layout.name_field_length, row.name_field_length);
    }
    EXPECT_EQ(file_tell32(archive.get()), row.table_offset);
}

auto case_title = [](const testing::TestParamInfo<DetectionCase>& info) {
    return info.param.title;
};

INSTANTIATE_TEST_SUITE_P(GenerationChain, DetectLayout, testing::ValuesIn(generation_cases()),
                         case_title);
INSTANTIATE_TEST_SUITE_P(EntryLayoutProbe, DetectLayout, testing::ValuesIn(probe_cases()),
                         case_title);

TEST(ProbeEntryLayout, NegativeCountProbesNothingAndKeepsThePosition)
{
    reset_run_settings();
    // A table whose first name length would set the extra-byte layout.
    ArchiveFile table(u32_bytes(300) + std::string(40, '\0'));
    probe_entry_layout(table.get(), 0x80000000u);
    EXPECT_EQ(settings.extra_byte_layout, 0);
    EXPECT_EQ(file_tell32(table.get()), 0u);
    reset_run_settings();
}

TEST(ProbeEntryLayout, ReturnsToWhereItStarted)
{
    reset_run_settings();
    std::string table = build_archive(three_entries()).substr(20);
    ArchiveFile file(std::string(7, '\0') + table);
    ASSERT_EQ(file_seek(file.get(), 7, SEEK_SET), 0);
    probe_entry_layout(file.get(), 3);
    EXPECT_EQ(settings.extra_byte_layout, 0);
    EXPECT_EQ(file_tell32(file.get()), 7u);
    reset_run_settings();
}

class ContainerMagic : public testing::TestWithParam<uint8_t> {};

TEST_P(ContainerMagic, IsRecognisedFromTheFirstWordAlone)
{
    reset_run_settings();
    std::string bytes = {'\x0F', '\xF5', '\x12', static_cast<char>(GetParam())};
    bytes += std::string(28, '\0');
    ArchiveFile archive(bytes);

    ArchiveLayout layout = detect_layout(archive.get());

    EXPECT_TRUE(layout.is_container);
    EXPECT_EQ(file_tell32(archive.get()), 12u); // nothing read after the header
    EXPECT_EQ(settings.format_mode, 0);
    reset_run_settings();
}

INSTANTIATE_TEST_SUITE_P(BothMagics, ContainerMagic, testing::Values(0xED, 0xEE));

TEST(ContainerMagic, NeighboursOfTheMagicsAreNotContainers)
{
    for (uint8_t last : {0xEC, 0xEF, 0x6D, 0xAD}) {
        reset_run_settings();
        std::string bytes = {'\x0F', '\xF5', '\x12', static_cast<char>(last)};
        bytes += std::string(8, '\0') + trailer(0, 0);
        ArchiveFile archive(bytes);
        EXPECT_FALSE(detect_layout(archive.get()).is_container) << static_cast<int>(last);
    }
    reset_run_settings();
}

} // namespace
