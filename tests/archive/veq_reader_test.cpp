// The library's reader (archive/veq.h): every entry of every shape unpacks to
// its content, and each error is a value carrying exactly the text unveq
// prints for the same archive.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive/veq.h"
#include "archive_writer.h"
#include "run_tool.h"

namespace {

using veqtest::Generation;
using veqtest::Packing;
using veqtest::WriterEntry;

std::string content_of(char seed, size_t length)
{
    std::string content;
    for (size_t index = 0; index < length; ++index)
        content += static_cast<char>(seed + (index * 7 + index / 13) % 23);
    return content;
}

// Every method, in the order the trial moves forward through them.
std::vector<WriterEntry> forward_entries()
{
    return {veqtest::make_entry("stored.txt", content_of('a', 300)),
            veqtest::make_entry("folder/lzw.txt", content_of('b', 5000), Packing::Lzw),
            veqtest::make_entry("folder\\raw.txt", content_of('c', 4000), Packing::RawDeflate),
            veqtest::make_entry("zlib.txt", content_of('d', 70000), Packing::ZlibDeflate),
            veqtest::make_entry("empty.txt", "")};
}

std::string decoded(veq::ArchiveReader& reader, size_t index, veq::Error* error)
{
    std::string bytes;
    *error = reader.decode(index, [&](const uint8_t* data, size_t length) {
        bytes.append(reinterpret_cast<const char*>(data), length);
        return true;
    });
    return bytes;
}

struct ShapeCase {
    const char* title;
    veqtest::ArchiveOptions options;
};

class EveryShape : public testing::TestWithParam<ShapeCase> {};

TEST_P(EveryShape, ListsAndUnpacksEveryEntryInAnyOrder)
{
    const veqtest::ArchiveOptions& options = GetParam().options;
    std::vector<WriterEntry> entries = forward_entries();
    veqtest::TempDir dir;
    veqtest::write_file(dir / "a.veq", veqtest::build_archive(entries, options));

    // In table order, and backwards, each in a reader of its own.
    for (bool backwards : {false, true}) {
        veq::ArchiveReader reader;
        ASSERT_FALSE(reader.open(dir / "a.veq")) << reader.open(dir / "a.veq").message;
        EXPECT_EQ(reader.shape().old_generation, options.generation == Generation::Old);
        EXPECT_EQ(reader.shape().big_endian, options.big_endian);
        EXPECT_EQ(reader.shape().extra_byte_layout, options.extra_byte_layout);
        ASSERT_EQ(reader.entry_count(), entries.size());
        EXPECT_FALSE(reader.table_error());
        for (size_t step = 0; step < entries.size(); ++step) {
            size_t index = backwards ? entries.size() - 1 - step : step;
            const veq::Entry& entry = reader.entry(index);
            EXPECT_EQ(entry.name, entries[index].name);
            EXPECT_EQ(entry.enters_trial, entries[index].compressed != 0);
            veq::Error error;
            std::string bytes = decoded(reader, index, &error);
            EXPECT_FALSE(error) << entry.name << ": " << error.message;
            EXPECT_EQ(bytes.size(), entries[index].size) << entry.name;
            EXPECT_TRUE(bytes == (index == 0   ? content_of('a', 300)
                                  : index == 1 ? content_of('b', 5000)
                                  : index == 2 ? content_of('c', 4000)
                                  : index == 3 ? content_of('d', 70000)
                                               : std::string()))
                << entry.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, EveryShape,
    testing::Values(ShapeCase{"new_little", veqtest::archive_options(Generation::New, false, false)},
                    ShapeCase{"new_big_marked", veqtest::archive_options(Generation::New, true, true)},
                    ShapeCase{"old_little", veqtest::archive_options(Generation::Old, false, false)},
                    ShapeCase{"old_short_names",
                              veqtest::archive_options(Generation::Old, false, false, 16)}),
    [](const testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.title); });

// The text unveq's run on the same archive ends with: its last "Error: " line.
std::string unveq_error(const std::string& archive)
{
    veqtest::TempDir out;
    veqtest::ToolRun run = veqtest::run_tool({"-d", out.path(), archive});
    size_t at = run.out.rfind("\nError: ");
    if (at == std::string::npos)
        return "(no error, status " + std::to_string(run.status) + ")";
    std::string text = run.out.substr(at + 8);
    return text.substr(0, text.size() - (text.empty() || text.back() != '\n' ? 0 : 1));
}

struct ErrorCase {
    const char* title;
    std::string (*archive)();
    veq::ErrorKind kind;
    bool at_open; // else the table's error, or the decode of the last entry
};

std::string short_file()
{
    return "VEQ";
}

std::string name_too_long()
{
    std::vector<WriterEntry> entries = forward_entries();
    entries[2].name_length_override = 300;
    return veqtest::build_archive(entries);
}

std::string table_cut()
{
    std::string bytes = veqtest::build_archive(forward_entries());
    return bytes.substr(0, bytes.size() - 20);
}

std::string data_cut()
{
    std::vector<WriterEntry> entries = {veqtest::make_entry("a.txt", content_of('a', 300)),
                                        veqtest::make_entry("b.txt", content_of('b', 3000),
                                                            Packing::RawDeflate)};
    entries[1].offset_override = 40;
    entries[1].packed_size = 0x10000;
    return veqtest::build_archive(entries);
}

std::string undecodable()
{
    WriterEntry entry = veqtest::make_entry("noise.bin", content_of('n', 500));
    entry.compressed = 1;
    entry.packed_size = entry.size;
    entry.size = 2000;
    return veqtest::build_archive({entry});
}

class ErrorsAsValues : public testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorsAsValues, CarryUnveqsText)
{
    const ErrorCase& row = GetParam();
    veqtest::TempDir dir;
    std::string path = dir / "a.veq";
    veqtest::write_file(path, row.archive());

    veq::ArchiveReader reader;
    veq::Error error = reader.open(path);
    if (!row.at_open) {
        ASSERT_FALSE(error) << error.message;
        error = reader.table_error();
        // A table's error is met at the entry that ends it.
        if (error) {
            EXPECT_GT(error.position, reader.shape().table_offset);
            EXPECT_LT(error.position, row.archive().size());
        }
        if (!error) {
            ASSERT_GT(reader.entry_count(), 0u);
            veq::Error ignored;
            for (size_t index = 0; index + 1 < reader.entry_count(); ++index)
                decoded(reader, index, &ignored);
            decoded(reader, reader.entry_count() - 1, &error);
        }
    }
    EXPECT_EQ(error.kind, row.kind) << error.message;
    EXPECT_EQ(error.message, unveq_error(path));
}

INSTANTIATE_TEST_SUITE_P(
    Archives, ErrorsAsValues,
    testing::Values(ErrorCase{"short_file", short_file, veq::ErrorKind::incomplete_input, true},
                    ErrorCase{"name_too_long", name_too_long, veq::ErrorKind::name_too_long, false},
                    ErrorCase{"table_cut", table_cut, veq::ErrorKind::incomplete_input, false},
                    ErrorCase{"data_cut", data_cut, veq::ErrorKind::incomplete_input, false},
                    ErrorCase{"undecodable", undecodable, veq::ErrorKind::wrong_size, false}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.title); });

TEST(ArchiveReader, MarkedEntriesAndARefusingSinkAreErrorsToo)
{
    veqtest::TempDir dir;
    std::vector<WriterEntry> entries = {veqtest::make_entry("kept.txt", content_of('k', 2000)),
                                        veqtest::make_entry("marked.txt", "x")};
    entries[1].marker = 1;
    veqtest::write_file(dir / "a.veq",
                        veqtest::build_archive(entries, veqtest::archive_options(
                                                            Generation::New, false, true)));
    veq::ArchiveReader reader;
    ASSERT_FALSE(reader.open(dir / "a.veq"));
    ASSERT_EQ(reader.entry_count(), 2u);
    EXPECT_EQ(reader.decode(1, [](const uint8_t*, size_t) { return true; }).kind,
              veq::ErrorKind::not_decodable);
    EXPECT_EQ(reader.decode(0, [](const uint8_t*, size_t) { return false; }).kind,
              veq::ErrorKind::sink_refused);

    // An open stream, with -f: the pattern decides what is listed.
    veq::ReadOptions only_marked;
    only_marked.name_pattern = "marked*";
    FILE* stream = fopen((dir / "a.veq").c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    ASSERT_FALSE(reader.open(stream, only_marked));
    EXPECT_FALSE(reader.entry(0).listed);
    EXPECT_TRUE(reader.entry(1).listed);
}

} // namespace
