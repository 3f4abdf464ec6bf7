// Whole runs over archives of hundreds of entries of every packing, in each
// generation, byte order and entry layout: every listing line is exact and
// every file written is compared with the content the writer packed. The
// contents come from a fixed seed, so a failure repeats.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "cli_expectations.h"
#include "extract_expectations.h"
#include "run_tool.h"

namespace {

using namespace veqtest;

constexpr size_t entry_count = 300;

// Contents of the kinds an archive holds: text, repetitive records, noise
// that no packer shrinks, and empty files. Sizes reach past 64 KiB, so LZW
// streams clear their dictionary several times.
std::string content_for(size_t index, std::mt19937& random)
{
    static const char* const words[] = {"texture", "model", "sound", "track", "car",
                                        "paint",   "horn",  "light", "level", "menu"};
    size_t size_class = random() % 10;
    size_t size = size_class == 0 ? 0 : size_class < 7 ? random() % 4000 : random() % 70000;
    std::string content;
    switch (index % 3) {
    case 0:
        while (content.size() < size)
            content += std::string(words[random() % 10]) + (random() % 8 == 0 ? "\n" : " ");
        break;
    case 1:
        while (content.size() < size) {
            uint32_t record = static_cast<uint32_t>(content.size() / 16 % 256);
            content += u32_bytes(record) + u32_bytes(0x3F800000) + std::string(8, '\0');
        }
        break;
    default:
        while (content.size() < size)
            content.push_back(static_cast<char>(random()));
    }
    content.resize(size);
    return content;
}

// The order the decoder trial can follow through a whole archive: every
// other entry stored, the compressed ones first LZW, then raw deflate, then
// zlib-wrapped deflate.
Packing forward_packing(size_t index)
{
    if (index % 2 == 0)
        return Packing::Stored;
    const Packing stages[] = {Packing::Lzw, Packing::RawDeflate, Packing::ZlibDeflate};
    return stages[3 * index / entry_count];
}

// Names in folders up to three deep, with either separator. Short names fit
// the 16-byte name field of the old generation, folders included.
std::string name_for(size_t index, bool short_names)
{
    char name[64];
    bool odd = index % 2 != 0;
    if (short_names && odd)
        snprintf(name, sizeof name, "d%zu\\f%03zu.bin", index % 7, index);
    else if (short_names)
        snprintf(name, sizeof name, "d%zu/e%zu/f%03zu", index % 7, index % 3, index);
    else if (odd)
        snprintf(name, sizeof name, "level%02zu\\textures\\car_%zu\\paint%03zu.dds", index % 11,
                 index % 4, index);
    else
        snprintf(name, sizeof name, "level%02zu/sounds/horn%03zu.wav", index % 11, index);
    return name;
}

struct WholeCase {
    std::string title;
    ArchiveOptions options;
    bool short_names;
    bool markers; // extra-byte layout: mark some entries
};

std::ostream& operator<<(std::ostream& stream, const WholeCase& row)
{
    return stream << row.title;
}

std::vector<PlannedEntry> planned_entries(const WholeCase& row)
{
    std::mt19937 random(20240611);
    std::vector<PlannedEntry> entries;
    for (size_t index = 0; index < entry_count; ++index) {
        std::string content = content_for(index, random);
        // The old generation is recognised from the first 12 bytes of the
        // file, where its first entry's data lies: text reads as a table
        // offset past the end.
        if (index == 0)
            content = "First entry of the archive, stored as text.\n";
        entries.push_back(
            planned(name_for(index, row.short_names), content, forward_packing(index)));
        if (row.markers && index % 7 == 3)
            entries.back().written.marker = static_cast<uint8_t>(index % 255 + 1);
    }
    return entries;
}

class WholeArchive : public testing::TestWithParam<WholeCase> {};

TEST_P(WholeArchive, ListsEveryEntryAndWritesEveryUnmarkedOne)
{
    const WholeCase& row = GetParam();
    std::vector<PlannedEntry> entries = planned_entries(row);
    TempDir dir;
    ToolRun run = run_on_archive(dir, build_planned(entries, row.options), {});

    bool old = row.options.generation == Generation::Old;
    expect_run(run, {open_line() + (old ? old_generation_line : "") + listing_header +
                         joined(listing_lines(entries, row.options.generation)) +
                         summary_line(entries.size()),
                     "", 0});
    std::vector<PlannedEntry> unmarked;
    for (const PlannedEntry& entry : entries) {
        if (entry.written.marker == 0)
            unmarked.push_back(entry);
    }
    EXPECT_EQ(tree_below(dir.path(), {archive_name}), tree_of(unmarked));
}

const WholeCase whole_cases[] = {
    {"NewLittleEndian", archive_options(Generation::New, false, false, 128), false, false},
    {"NewBigEndian", archive_options(Generation::New, true, false, 128), false, false},
    {"NewExtraByteLayoutWithMarkers", archive_options(Generation::New, false, true, 128), false,
     true},
    {"OldWideNames", archive_options(Generation::Old, false, false, 128), false, false},
    {"OldShortNames", archive_options(Generation::Old, false, false, 16), true, false},
};

INSTANTIATE_TEST_SUITE_P(Extract, WholeArchive, testing::ValuesIn(whole_cases),
                         [](const testing::TestParamInfo<WholeCase>& info) {
                             return info.param.title;
                         });

} // namespace
