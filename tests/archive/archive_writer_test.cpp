// The writer's half of the format against the reader's: archives laid out
// with archive_writer.h for every shape are detected and walked back to the
// same names and records, and detect_written_layout says what the reader's
// detection will make of the cases where the plain layout is misread.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "extract/table_walk.h"

namespace {

struct Item {
    std::string name;
    std::string data;
};

// A whole archive: new generation header, data, table; old generation
// `prefix`, data, table, trailer.
struct Image {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> table;
    uint32_t table_offset = 0;
};

Image lay_out(const ArchiveShape& shape, const std::vector<Item>& items, const EntryTail& tail = {},
              const std::string& prefix = "")
{
    Image image;
    uint32_t data_start = shape.old_generation ? static_cast<uint32_t>(prefix.size())
                                               : veq_format::header_size;
    image.bytes.resize(data_start);
    if (shape.old_generation)
        image.bytes.assign(prefix.begin(), prefix.end());
    for (const Item& item : items) {
        uint32_t offset = static_cast<uint32_t>(image.bytes.size());
        image.bytes.insert(image.bytes.end(), item.data.begin(), item.data.end());
        uint32_t size = static_cast<uint32_t>(item.data.size());
        append_table_entry(&image.table, shape, item.name, {offset, size, size, 0}, 0, tail);
    }
    image.table_offset = static_cast<uint32_t>(image.bytes.size());
    image.bytes.insert(image.bytes.end(), image.table.begin(), image.table.end());
    uint32_t count = static_cast<uint32_t>(items.size());
    if (shape.old_generation) {
        uint8_t trailer[veq_format::trailer_size];
        old_trailer_bytes(shape, count, trailer);
        image.bytes.insert(image.bytes.end(), trailer, trailer + sizeof trailer);
    } else {
        new_header_bytes(shape, count, image.table_offset, image.bytes.data());
    }
    return image;
}

LayoutClues clues_of(const Image& image)
{
    LayoutClues clues{};
    memcpy(clues.header, image.bytes.data(), veq_format::header_size);
    memcpy(clues.trailer, image.bytes.data() + image.bytes.size() - veq_format::trailer_size,
           veq_format::trailer_size);
    clues.file_size = static_cast<uint32_t>(image.bytes.size());
    return clues;
}

DetectionOutcome outcome_of(const ArchiveShape& shape, const Image& image, size_t count)
{
    return detect_written_layout(shape, clues_of(image), static_cast<uint32_t>(count),
                                 image.table_offset, image.table);
}

const std::vector<Item> three_items = {{"a.txt", "hello"}, {"dir\\b.bin", "xy"}, {"c", ""}};

ArchiveShape shape_of(bool old_generation, bool big_endian, bool extra, uint32_t field = 128)
{
    ArchiveShape shape;
    shape.old_generation = old_generation;
    shape.big_endian = big_endian;
    shape.extra_byte_layout = extra;
    shape.name_field_length = field;
    return shape;
}

TEST(ArchiveWriter, EveryShapeWalksBackToItsEntries)
{
    // Old-generation big-endian archives cannot be told apart from
    // little-endian ones, so they are not among the shapes written.
    const ArchiveShape shapes[] = {
        shape_of(false, false, false), shape_of(false, true, false), shape_of(false, false, true),
        shape_of(false, true, true),   shape_of(true, false, false, 128),
    };
    EntryTail marked_tail;
    memset(marked_tail.bytes, 0xFF, sizeof marked_tail.bytes);
    for (const ArchiveShape& shape : shapes) {
        SCOPED_TRACE(testing::Message() << "old " << shape.old_generation << " big-endian "
                                        << shape.big_endian << " extra " << shape.extra_byte_layout);
        Image image = lay_out(shape, three_items, shape.extra_byte_layout ? marked_tail : EntryTail());
        ASSERT_EQ(outcome_of(shape, image, 3), DetectionOutcome::right);

        reset_run_settings();
        FILE* file = tmpfile();
        fwrite(image.bytes.data(), 1, image.bytes.size(), file);
        rewind(file);
        testing::internal::CaptureStdout();
        ArchiveLayout layout = detect_layout(file);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(settings.format_mode, shape.old_generation ? 1 : 0);
        EXPECT_EQ(settings.big_endian, shape.big_endian ? 1 : 0);
        EXPECT_EQ(settings.extra_byte_layout, shape.extra_byte_layout ? 1 : 0);
        ASSERT_EQ(layout.entry_count, 3u);
        for (const Item& item : three_items) {
            TableEntry entry;
            TableError error;
            ASSERT_TRUE(read_table_entry(file, layout, &entry, &error));
            EXPECT_EQ(std::string(entry.name), item.name);
            EXPECT_EQ(entry.record.size, item.data.size());
            EXPECT_EQ(std::string(image.bytes.begin() + entry.record.offset,
                                  image.bytes.begin() + entry.record.offset + entry.record.size),
                      item.data);
        }
        fclose(file);
    }
    reset_run_settings();
}

TEST(ArchiveWriter, OldShortNamesNeedAPrefixThatLooksOld)
{
    // Nothing says old generation here: no sign in the trailer, and the
    // first 12 bytes read as a plausible new-generation header.
    ArchiveShape shape = shape_of(true, false, false, 16);
    const std::vector<Item> items = {{"zeros", std::string(12, '\0')}, {"b", "xy"}};
    EXPECT_EQ(outcome_of(shape, lay_out(shape, items), 2), DetectionOutcome::needs_forced_old);
    std::string prefix = std::string(4, '\0') + std::string(8, '\xFF');
    EXPECT_EQ(outcome_of(shape, lay_out(shape, items, {}, prefix), 2), DetectionOutcome::right);
}

TEST(ArchiveWriter, ProbeCases)
{
    struct Case {
        const char* name;
        ArchiveShape shape;
        std::vector<Item> items;
        uint8_t tail_byte;
        DetectionOutcome expected;
    };
    std::string longest(max_name_length, 'n');
    const Case cases[] = {
        // The second name's length word, read one byte early, takes the
        // last uninterpreted byte of the first entry as its low byte.
        {"extra_second_name_of_one_byte_zero_tail", shape_of(false, false, true),
         {{"aa", "1"}, {"b", "2"}}, 0x00, DetectionOutcome::wrong},
        {"extra_second_name_of_one_byte_marked_tail", shape_of(false, false, true),
         {{"aa", "1"}, {"b", "2"}}, 0xFF, DetectionOutcome::right},
        {"extra_big_endian_zero_tail", shape_of(false, true, true),
         {{"aa", "1"}, {"bb", "2"}}, 0x00, DetectionOutcome::wrong},
        {"extra_big_endian_marked_tail", shape_of(false, true, true),
         {{"aa", "1"}, {"bb", "2"}}, 0xFF, DetectionOutcome::right},
        {"extra_single_entry_reads_as_plain", shape_of(false, false, true), {{"aa", "1"}},
         0x00, DetectionOutcome::right},
        {"plain_longest_name_first", shape_of(false, false, false),
         {{longest, "1"}, {"b", "2"}}, 0x00, DetectionOutcome::wrong},
        {"plain_longest_name_fourth", shape_of(false, false, false),
         {{"a", "1"}, {"b", "2"}, {"c", "3"}, {longest, "4"}}, 0x00, DetectionOutcome::right},
    };
    for (const Case& c : cases) {
        EntryTail tail;
        memset(tail.bytes, c.tail_byte, sizeof tail.bytes);
        EXPECT_EQ(outcome_of(c.shape, lay_out(c.shape, c.items, tail), c.items.size()), c.expected)
            << c.name;
    }
}

} // namespace
