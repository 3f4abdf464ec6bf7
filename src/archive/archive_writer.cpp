// The archive writer's half of the format (see archive_writer.h).
#include "archive/archive_writer.h"

#include <cstring>

using veq_format::new_entry_skip;
using veq_format::old_entry_skip;

uint32_t longest_name(const ArchiveShape& shape)
{
    return shape.old_generation ? shape.name_field_length : max_name_length;
}

void store_u32(uint8_t* bytes, uint32_t value, bool big_endian)
{
    for (int index = 0; index < 4; ++index) {
        int shift = big_endian ? 24 - 8 * index : 8 * index;
        bytes[index] = static_cast<uint8_t>(value >> shift);
    }
}

namespace {

void append_u32(std::vector<uint8_t>* out, uint32_t value, bool big_endian)
{
    uint8_t bytes[4];
    store_u32(bytes, value, big_endian);
    out->insert(out->end(), bytes, bytes + 4);
}

void append_record(std::vector<uint8_t>* out, const EntryRecord& record, bool big_endian)
{
    append_u32(out, record.offset, big_endian);
    append_u32(out, record.packed_size, big_endian);
    append_u32(out, record.size, big_endian);
    out->push_back(record.compressed);
}

} // namespace

uint32_t table_entry_size(const ArchiveShape& shape, uint32_t name_length)
{
    if (shape.old_generation)
        return shape.name_field_length + veq_format::old_entry_tail;
    return 4 + name_length + entry_record_size + (shape.extra_byte_layout ? 1 : 0) +
           new_entry_skip;
}

void append_table_entry(std::vector<uint8_t>* table, const ArchiveShape& shape,
                        const std::string& name, const EntryRecord& record, uint8_t marker,
                        const EntryTail& tail)
{
    uint32_t name_length = static_cast<uint32_t>(name.size());
    // An old-generation name field is padded with NULs, which scramble to 3A.
    uint32_t field_length = shape.old_generation ? shape.name_field_length : name_length;
    if (!shape.old_generation)
        append_u32(table, name_length, shape.big_endian);
    size_t name_start = table->size();
    table->insert(table->end(), name.begin(), name.end());
    table->resize(name_start + field_length, 0);
    scramble_name_bytes(table->data() + name_start, static_cast<int32_t>(field_length),
                        shape.old_generation);
    append_record(table, record, shape.big_endian);
    if (!shape.old_generation && shape.extra_byte_layout)
        table->push_back(marker);
    uint32_t skip = shape.old_generation ? old_entry_skip : new_entry_skip;
    table->insert(table->end(), tail.bytes, tail.bytes + skip);
}

void new_header_bytes(const ArchiveShape& shape, uint32_t entry_count, uint32_t table_offset,
                      uint8_t header[veq_format::header_size])
{
    store_u32(header, shape.header_word, shape.big_endian);
    store_u32(header + 4, entry_count, shape.big_endian);
    store_u32(header + 8, table_offset, shape.big_endian);
}

void old_trailer_bytes(const ArchiveShape& shape, uint32_t entry_count,
                       uint8_t trailer[veq_format::trailer_size])
{
    uint32_t table_size = entry_count * table_entry_size(shape, 0);
    // An empty table of wide names would have A = 0, which says short names
    // and takes B, the sign, for a table size: written as an empty table of
    // short names, the same archive.
    bool wide_names = shape.name_field_length == veq_format::wide_name_field && entry_count != 0;
    // Short names: the reader takes the table to end 4 bytes before the end
    // of the file, so B counts A's 4 bytes too; the count drops that
    // remainder of B / 32.
    store_u32(trailer, wide_names ? table_size : 0, false);
    store_u32(trailer + 4, wide_names ? veq_format::old_generation_sign : table_size + 4, false);
}

namespace {

bool choice_matches(const LayoutChoice& choice, const ArchiveShape& shape, uint32_t entry_count,
                    uint32_t table_offset)
{
    if (choice.is_container || choice.old_generation != shape.old_generation)
        return false;
    const ArchiveLayout& layout = choice.layout;
    if (layout.entry_count != entry_count)
        return false;
    // An empty table reads the same whatever else detection settles.
    if (entry_count == 0)
        return true;
    if (choice.big_endian != shape.big_endian || layout.table_offset != table_offset)
        return false;
    return !shape.old_generation || layout.name_field_length == shape.name_field_length;
}

} // namespace

DetectionOutcome detect_written_layout(const ArchiveShape& shape, const LayoutClues& clues,
                                       uint32_t entry_count, uint32_t table_offset,
                                       const std::vector<uint8_t>& table, int forced_mode)
{
    // The probe reads the length words where it expects them; a read past
    // the end of the file ends a reader's run, so it counts as wrong.
    bool probe_failed = false;
    auto read_length = [&](uint64_t position) -> uint32_t {
        uint64_t index = position - table_offset;
        if (position < table_offset || index + 4 > table.size() ||
            position + 4 > clues.file_size) {
            probe_failed = true;
            return 0;
        }
        uint32_t value = load_le32(table.data() + index);
        return shape.big_endian ? swap32(value) : value;
    };
    auto reads_right = [&](int format_mode) {
        LayoutChoice choice = choose_layout(clues, format_mode);
        if (!choice_matches(choice, shape, entry_count, table_offset))
            return false;
        if (shape.old_generation || entry_count == 0)
            return true;
        probe_failed = false;
        bool extra = probe_finds_extra_bytes(entry_count, table_offset, read_length);
        if (probe_failed)
            return false;
        // One entry never shows the extra-byte layout, and reads the same
        // without it when its marker is 0 (the caller checks the marker).
        return extra == shape.extra_byte_layout || (entry_count == 1 && !extra);
    };
    if (reads_right(forced_mode))
        return DetectionOutcome::right;
    if (reads_right(-1))
        return DetectionOutcome::needs_forced_new;
    if (reads_right(1))
        return DetectionOutcome::needs_forced_old;
    return DetectionOutcome::wrong;
}
