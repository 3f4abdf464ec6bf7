// The engine hands what ends a run early back to its caller: the run's
// walk returns the end as a value, with its text, instead of ending the
// process, and only once its workers are joined and what they wrote ahead
// for later entries is taken back. Each case runs the walk in this process,
// with one worker and with eight, on an archive whose entry in the middle
// ends the run; the entries before it are written and nothing of those after
// it is left.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "extract/table_walk.h"
#include "run_tool.h"

namespace {

namespace fs = std::filesystem;
using veqtest::WriterEntry;

constexpr int entries_before = 3;
constexpr int entries_after = 60;

struct EndCase {
    const char* label;
    WriterEntry (*ending_entry)();
    EarlyEnd::Kind kind;
    const char* text; // shown after "\nError: "; empty for a system error
    int error_number; // the system's reason, for a system error
};

std::ostream& operator<<(std::ostream& stream, const EndCase& end_case)
{
    return stream << end_case.label;
}

// Compressed data that no decoder unpacks to the record's size, and that is
// no complete zlib stream.
WriterEntry unpackable_entry()
{
    WriterEntry entry;
    entry.name = "ending.bin";
    entry.data = std::string(64, '\x5A');
    entry.size = 4096;
    entry.packed_size = static_cast<uint32_t>(entry.data.size());
    entry.compressed = 1;
    return entry;
}

// Stored data that the record places far past the end of the archive.
WriterEntry entry_past_the_end()
{
    WriterEntry entry = veqtest::make_entry("ending.bin", "ten bytes!");
    entry.offset_override = 0xFFFFFF00u;
    return entry;
}

// A name length the walk does not accept: the table ends there.
WriterEntry entry_with_a_long_name()
{
    WriterEntry entry = veqtest::make_entry("ending.bin", "content");
    entry.name_length_override = 300;
    return entry;
}

// A name that ends in a separator names a folder, new here, so nothing is
// asked, and no file can be written at it.
WriterEntry entry_naming_a_folder()
{
    return veqtest::make_entry("ending/", "content");
}

const EndCase end_cases[] = {
    {"WrongSize", unpackable_entry, EarlyEnd::wrong_size,
     "wrong compressed output size (-1 instead of 4096)", 0},
    {"IncompleteInput", entry_past_the_end, EarlyEnd::incomplete_input,
     "incomplete input file, can't read 10 bytes", 0},
    {"NameTooLong", entry_with_a_long_name, EarlyEnd::name_too_long, "filename too long (300)",
     0},
    {"SystemError", entry_naming_a_folder, EarlyEnd::system_error, "", EISDIR},
};

std::string name_before(int index)
{
    return "before/" + std::to_string(index) + ".txt";
}

std::string name_after(int index)
{
    return "after/" + std::to_string(index / 10) + "/" + std::to_string(index) + ".txt";
}

std::string archive_with_ending_entry(WriterEntry ending)
{
    std::vector<WriterEntry> entries;
    for (int index = 0; index < entries_before; ++index)
        entries.push_back(
            veqtest::make_entry(name_before(index), "before " + std::to_string(index)));
    entries.push_back(std::move(ending));
    for (int index = 0; index < entries_after; ++index)
        entries.push_back(veqtest::make_entry(name_after(index), std::string(100, 'a')));
    return veqtest::build_archive(entries);
}

// Runs the walk on `archive_path` with `workers` workers in `output`, as
// the current folder, and returns what it hands back.
EarlyEnd run_walk(const std::string& archive_path, const std::string& output, int workers)
{
    reset_run_settings();
    settings.worker_count = workers;
    fs::path started_in = fs::current_path();
    fs::current_path(output);
    FILE* archive = fopen(archive_path.c_str(), "rb");
    EXPECT_NE(archive, nullptr);
    uint32_t entry_count = 0;
    EarlyEnd end = archive != nullptr ? parse_archive(archive, &entry_count) : EarlyEnd();
    if (archive != nullptr)
        fclose(archive);
    fs::current_path(started_in);
    reset_run_settings();
    return end;
}

class EngineEarlyEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(EngineEarlyEnd, IsReturnedAfterTheWorkersAreJoinedAndTheirFilesTakenBack)
{
    const EndCase& expected = GetParam();
    for (int workers : {1, 8}) {
        SCOPED_TRACE("workers " + std::to_string(workers));
        veqtest::TempDir scratch;
        const std::string archive_path = scratch / "archive.veq";
        veqtest::write_file(archive_path, archive_with_ending_entry(expected.ending_entry()));
        const std::string output = scratch / "out";
        fs::create_directory(output);

        EarlyEnd end = run_walk(archive_path, output, workers);

        EXPECT_TRUE(static_cast<bool>(end));
        EXPECT_EQ(end.kind, expected.kind);
        EXPECT_EQ(end.text, expected.text);
        EXPECT_EQ(end.error_number, expected.error_number);
        EXPECT_EQ(end.exit_status, 1);
        for (int index = 0; index < entries_before; ++index)
            EXPECT_EQ(veqtest::read_file(output + "/" + name_before(index)),
                      "before " + std::to_string(index));
        EXPECT_FALSE(veqtest::file_exists(output + "/after")) << "written ahead and left";
        EXPECT_FALSE(veqtest::file_exists(output + "/ending.bin"));
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, EngineEarlyEnd, ::testing::ValuesIn(end_cases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
