// Layout detection: which generation, which byte order, which entry layout.
//
// The archive names none of these, so they are settled by a fixed chain of
// plausibility tests over the first 12 bytes (the new generation's header:
// header word, entry count, table offset) and the last 8 bytes (the old
// generation's trailer: two little-endian words A and B), followed by a
// probe of the first table entries. The order of the tests matters: the first
// that holds wins.
#include <cerrno>
#include <cstring>

#include "archive/archive_reader.h"

namespace {

using veq_format::header_size;
using veq_format::old_entry_tail;
using veq_format::old_generation_sign;
using veq_format::short_name_field;
using veq_format::trailer_size;
using veq_format::wide_name_field;

// A new-generation count read little-endian above this is implausible.
constexpr uint32_t max_plausible_count = 0x01010100u;

// Header word 1 and a count below 65536, both big-endian.
const uint8_t big_endian_signature[6] = {0x00, 0x00, 0x00, 0x01, 0x00, 0x00};

// The XCompress container starts with 0F F5 12 ED or 0F F5 12 EE, the words
// 0xED12F50F and 0xEE12F50F read little-endian. 0x12ED0AF1 is the two's
// complement of 0xED12F50F, so the sum is 0 for the first and 0x01000000 for
// the second; the mask ignores that one bit in which the two magics differ.
bool is_xcompress_container(uint32_t header_word)
{
    return ((header_word + 0x12ED0AF1u) & 0xFEFFFFFFu) == 0;
}

// The old generation keeps its table at the end of the file. With a non-zero
// word A 8 bytes before the end, A is the size of a table of wide-name entries
// ending there; with A = 0 the last word B is the size of a table of
// short-name entries ending 4 bytes before the end. A remainder of the size
// that does not fill an entry is dropped.
void settle_old_generation(const LayoutClues& clues, ArchiveLayout* layout)
{
    uint32_t table_size = load_le32(clues.trailer);
    // The table ends 4 bytes before the word read last: before A for wide
    // names, before B for short names.
    uint32_t end_of_read = clues.file_size - 4;
    layout->name_field_length = wide_name_field;
    if (table_size == 0) {
        table_size = load_le32(clues.trailer + 4);
        end_of_read = clues.file_size;
        layout->name_field_length = short_name_field;
    }
    layout->entry_count = table_size / (layout->name_field_length + old_entry_tail);
    // Hostile sizes wrap here and end as a short read of the table.
    layout->table_offset = end_of_read - table_size - 4;
}

} // namespace

LayoutChoice choose_layout(const LayoutClues& clues, int format_mode)
{
    LayoutChoice choice{};
    uint32_t header_word = load_le32(clues.header);
    uint32_t header_count = load_le32(clues.header + 4);
    uint32_t header_table_offset = load_le32(clues.header + 8);
    if (is_xcompress_container(header_word)) {
        choice.is_container = true;
        return choice;
    }

    uint32_t trailer_a = load_le32(clues.trailer);
    uint32_t trailer_b = load_le32(clues.trailer + 4);
    bool forced_new = format_mode == -1;
    // The signature is tested before the old-generation tests, so it wins
    // even over -m.
    bool signed_new =
        memcmp(clues.header, big_endian_signature, sizeof big_endian_signature) == 0;
    bool looks_old = (trailer_b == old_generation_sign && trailer_a < clues.file_size) ||
                     header_table_offset > clues.file_size ||
                     header_count > max_plausible_count || format_mode == 1;
    ArchiveLayout& layout = choice.layout;
    if (forced_new || signed_new || !looks_old) {
        layout.entry_count = header_count;
        layout.table_offset = header_table_offset;
    } else {
        choice.old_generation = true;
        settle_old_generation(clues, &layout);
    }

    // A count above what an archive holds is a big-endian one read
    // little-endian. A and B are never swapped.
    if (layout.entry_count > veq_format::max_little_endian_count) {
        choice.big_endian = true;
        layout.entry_count = swap32(layout.entry_count);
        layout.table_offset = swap32(layout.table_offset);
    }
    return choice;
}

namespace {

// A read of `length` bytes that is all or nothing, like read_exact, with the
// missing count kept in `reading`.
bool read_whole(FILE* file, void* buffer, uint32_t length, ShapeReading* reading)
{
    size_t got = fread(buffer, 1, length, file);
    if (got == length)
        return true;
    reading->status = ShapeReading::incomplete_input;
    reading->missing_bytes = length - static_cast<uint32_t>(got);
    return false;
}

bool seek_or_fail(FILE* file, int64_t offset, int origin, ShapeReading* reading)
{
    if (file_seek(file, offset, origin) == 0)
        return true;
    reading->status = ShapeReading::system_error;
    reading->error_number = errno;
    return false;
}

} // namespace

ShapeReading read_archive_shape(FILE* file, int format_mode)
{
    ShapeReading reading;
    LayoutClues clues{};
    if (!read_whole(file, clues.header, header_size, &reading))
        return reading;
    if (is_xcompress_container(load_le32(clues.header))) {
        reading.status = ShapeReading::container;
        reading.layout.is_container = true;
        return reading;
    }
    if (!seek_or_fail(file, 0, SEEK_END, &reading))
        return reading;
    clues.file_size = file_tell32(file);
    if (!seek_or_fail(file, -static_cast<int64_t>(trailer_size), SEEK_END, &reading) ||
        !read_whole(file, clues.trailer, trailer_size, &reading))
        return reading;

    LayoutChoice choice = choose_layout(clues, format_mode);
    reading.settled = true;
    reading.layout = choice.layout;
    ArchiveShape& shape = reading.shape;
    shape.old_generation = choice.old_generation;
    shape.big_endian = choice.big_endian;
    shape.name_field_length = choice.old_generation ? choice.layout.name_field_length
                                                    : veq_format::wide_name_field;
    shape.header_word = load_u32(clues.header, shape.big_endian);
    if (!seek_or_fail(file, choice.layout.table_offset, SEEK_SET, &reading))
        return reading;
    if (!shape.old_generation)
        shape.extra_byte_layout = probe_extra_byte_layout(
            file, reading.layout.entry_count, reading.layout.table_offset, shape.big_endian,
            &reading);
    return reading;
}

// In the extra-byte layout every entry is one byte longer than an entry
// without marker, so stepping over the first entries as if there were no
// marker misaligns the second or third length word, which then reads as a
// large number. A short read ends the probe as it ends detection.
bool probe_extra_byte_layout(FILE* file, uint32_t count, uint64_t table_start, bool big_endian,
                             ShapeReading* reading)
{
    auto read_length = [&](uint64_t position) {
        // A seek that fails says the table does not fit: the extra-byte layout.
        if (file_seek(file, static_cast<int64_t>(position), SEEK_SET) != 0)
            return UINT32_MAX;
        uint8_t bytes[4];
        if (reading->status == ShapeReading::read &&
            !read_whole(file, bytes, sizeof bytes, reading))
            return 0u;
        return reading->status == ShapeReading::read ? load_u32(bytes, big_endian) : 0u;
    };
    bool extra = probe_finds_extra_bytes(count, table_start, read_length);
    (void)file_seek(file, static_cast<int64_t>(table_start), SEEK_SET);
    return extra;
}

