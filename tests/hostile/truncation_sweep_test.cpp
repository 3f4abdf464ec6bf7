// Every truncation of a few valid archives: each archive is cut at every
// length from 0 to one byte short and extracted with standard input closed.
// Each run must end with status 0 or 1 and output made only of the tool's
// texts (tool_output_check.h), write nothing outside the output folder, and
// write no file but complete ones: every file written is byte-identical to
// the entry of that name, and no directory exists but those of the entries.
//
// The archives cover both generations, both byte orders, the extra-byte
// layout and all four packings; mixed archives hold their packings in the
// order the decoder trial moves through them (LZW, raw, zlib-wrapped).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "guarded_folder.h"
#include "run_tool.h"
#include "tool_output_check.h"

namespace {

using veqtest::Generation;
using veqtest::GuardedFolder;
using veqtest::Packing;

struct PlannedEntry {
    std::string name; // as stored in the table
    std::string content;
    Packing packing;
};

struct SweepCase {
    const char* label;
    veqtest::ArchiveOptions options;
    std::vector<PlannedEntry> entries;
};

std::ostream& operator<<(std::ostream& stream, const SweepCase& sweep)
{
    return stream << sweep.label;
}

// Text contents: a cut that makes the reader take data for a header or a
// table then meets printable bytes, which read as implausibly large numbers.
const std::string readme = "Readme of the sweep archive: every cut must fail cleanly.\n";
const std::string paint = "paint paint paint texture of the car, paint paint paint!";
const std::string horn = "horn sample, horn sample, horn sample, and once more: horn";
const std::string track = "track layout: straight, hairpin, straight, chicane, finish";

veqtest::ArchiveOptions generation_options(Generation generation, bool big_endian,
                                           bool extra_byte_layout, uint32_t old_name_field)
{
    veqtest::ArchiveOptions options;
    options.generation = generation;
    options.big_endian = big_endian;
    options.extra_byte_layout = extra_byte_layout;
    options.old_name_field = old_name_field;
    return options;
}

std::vector<SweepCase> sweep_cases()
{
    return {
        {"new_little_endian_all_packings",
         generation_options(Generation::New, false, false, 128),
         {{"docs/readme.txt", readme, Packing::Stored},
          {"textures\\car\\paint.dds", paint, Packing::Lzw},
          {"sound/horn.wav", horn, Packing::RawDeflate},
          {"maps/track.bin", track, Packing::ZlibDeflate}}},
        {"new_big_endian_raw_deflate",
         generation_options(Generation::New, true, false, 128),
         {{"sound/horn.wav", horn, Packing::RawDeflate},
          {"maps/track.bin", track, Packing::RawDeflate},
          {"docs/readme.txt", readme, Packing::Stored}}},
        {"new_extra_byte_layout_zlib",
         generation_options(Generation::New, false, true, 128),
         {{"maps/track.bin", track, Packing::ZlibDeflate},
          {"textures/paint.dds", paint, Packing::ZlibDeflate},
          {"docs/readme.txt", readme, Packing::Stored}}},
        {"old_wide_names_lzw_and_raw",
         generation_options(Generation::Old, false, false, 128),
         {{"docs/readme.txt", readme, Packing::Stored},
          {"textures/car/paint.dds", paint, Packing::Lzw},
          {"sound\\horn.wav", horn, Packing::RawDeflate}}},
        {"old_short_names_zlib",
         generation_options(Generation::Old, false, false, 16),
         {{"maps/track.bin", track, Packing::ZlibDeflate},
          {"readme.txt", readme, Packing::Stored}}},
    };
}

std::string build(const SweepCase& sweep)
{
    std::vector<veqtest::WriterEntry> entries;
    for (const PlannedEntry& planned : sweep.entries)
        entries.push_back(veqtest::make_entry(planned.name, planned.content, planned.packing));
    return veqtest::build_archive(entries, sweep.options);
}

// The file each entry becomes below the output folder: these names need no
// rewriting but of their separators.
std::map<std::string, std::string> expected_files(const SweepCase& sweep)
{
    std::map<std::string, std::string> files;
    for (const PlannedEntry& planned : sweep.entries) {
        std::string path = planned.name;
        for (char& character : path) {
            if (character == '\\')
                character = '/';
        }
        files[path] = planned.content;
    }
    return files;
}

std::set<std::string> expected_directories(const std::map<std::string, std::string>& files)
{
    std::set<std::string> directories;
    for (const auto& file : files) {
        for (size_t slash = file.first.find('/'); slash != std::string::npos;
             slash = file.first.find('/', slash + 1))
            directories.insert(file.first.substr(0, slash));
    }
    return directories;
}

veqtest::ToolRun extract(const GuardedFolder& folder)
{
    veqtest::ToolOptions options;
    options.working_directory = folder.work();
    options.close_input = true;
    return veqtest::run_tool({"-d", GuardedFolder::output_name, GuardedFolder::archive_name},
                             options);
}

// Empty when the run is acceptable for an archive of these entries.
std::string judge_run(const GuardedFolder& folder, const veqtest::ToolRun& run,
                      const std::map<std::string, std::string>& expected)
{
    veqtest::RunShape shape;
    shape.archive_path = GuardedFolder::archive_name;
    shape.output_folder = GuardedFolder::output_name;
    std::string report = veqtest::check_tool_output(run, shape).problem;
    report += folder.breaches();
    std::map<std::string, std::string> written = veqtest::files_below(folder.output(), &report);
    for (const auto& file : written) {
        auto entry = expected.find(file.first);
        if (entry == expected.end())
            report += "wrote a file of no entry: " + file.first + "\n";
        else if (entry->second != file.second)
            report += "wrote an incomplete or wrong " + file.first + "\n";
    }
    std::set<std::string> allowed = expected_directories(expected);
    for (const std::string& directory : veqtest::directories_below(folder.output())) {
        if (allowed.count(directory) == 0)
            report += "made a directory of no entry: " + directory + "\n";
    }
    return report;
}

class TruncationSweep : public testing::TestWithParam<SweepCase> {};

TEST_P(TruncationSweep, EveryCutFailsCleanlyAndWritesOnlyCompleteFiles)
{
    const SweepCase& sweep = GetParam();
    const std::string archive = build(sweep);
    const std::map<std::string, std::string> expected = expected_files(sweep);
    GuardedFolder folder;

    // The whole archive extracts completely, so every entry's file is known.
    folder.write_archive(archive);
    veqtest::ToolRun whole = extract(folder);
    ASSERT_EQ(whole.status, 0) << whole.out << whole.err;
    std::string problems;
    ASSERT_EQ(veqtest::files_below(folder.output(), &problems), expected);
    ASSERT_EQ(judge_run(folder, whole, expected), "");

    int failures = 0;
    for (size_t length = 0; length < archive.size() && failures < 5; ++length) {
        folder.empty_output();
        folder.write_archive(archive.substr(0, length));
        std::string report = judge_run(folder, extract(folder), expected);
        if (!report.empty()) {
            ADD_FAILURE() << "cut at " << length << " of " << archive.size() << " bytes:\n"
                          << report;
            ++failures;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    HostileArchive, TruncationSweep, testing::ValuesIn(sweep_cases()),
    [](const testing::TestParamInfo<SweepCase>& info) { return std::string(info.param.label); });

} // namespace
