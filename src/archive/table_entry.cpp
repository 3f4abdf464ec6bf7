// The entries of the table, read as values.
//
// A new-generation entry is a u32 name length L (at most 260), L scrambled
// name bytes, the 13-byte entry record, one marker byte in the extra-byte
// layout, and 8 uninterpreted bytes. An old-generation entry is a fixed name
// field of 128 or 16 bytes, the record and 3 uninterpreted bytes.
#include <algorithm>
#include <cstring>

#include "archive/archive_reader.h"
#include "archive/wildcard.h"

namespace {

using veq_format::new_entry_skip;
using veq_format::old_entry_skip;

// Up to `length` bytes from the source, as fread gives them: fewer only at
// the end of the file.
uint32_t take_bytes(TableSource* source, void* buffer, uint32_t length)
{
    if (source->buffer == nullptr)
        return static_cast<uint32_t>(fread(buffer, 1, length, source->file));
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t got = 0;
    while (got < length) {
        if (source->start == source->end) {
            source->start = 0;
            source->end = static_cast<uint32_t>(
                fread(source->buffer, 1, source->capacity, source->file));
            if (source->end == 0)
                break;
        }
        uint32_t piece = std::min(length - got, source->end - source->start);
        memcpy(out + got, source->buffer + source->start, piece);
        source->start += piece;
        got += piece;
    }
    return got;
}

// The table's reads are all-or-nothing, like read_exact, but a short read
// is kept as an error instead of ending the run.
bool read_table_bytes(TableSource* source, void* buffer, uint32_t length, TableError* error)
{
    if (length == 0)
        return true;
    size_t got = take_bytes(source, buffer, length);
    if (got == length)
        return true;
    *error = {TableError::incomplete_input, length - static_cast<uint32_t>(got)};
    return false;
}

bool read_name_length(TableSource* file, const ArchiveShape& shape, uint32_t* name_length,
                      TableError* error)
{
    if (shape.old_generation) {
        *name_length = shape.name_field_length;
        return true;
    }
    uint8_t bytes[4];
    if (!read_table_bytes(file, bytes, sizeof bytes, error))
        return false;
    *name_length = load_u32(bytes, shape.big_endian);
    if (*name_length > max_name_length) {
        *error = {TableError::name_too_long, *name_length};
        return false;
    }
    return true;
}

bool read_entry_record(TableSource* file, bool big_endian, EntryRecord* record, TableError* error)
{
    uint8_t bytes[entry_record_size];
    if (!read_table_bytes(file, bytes, entry_record_size, error))
        return false;
    record->offset = load_u32(bytes, big_endian);
    record->packed_size = load_u32(bytes + 4, big_endian);
    record->size = load_u32(bytes + 8, big_endian);
    record->compressed = bytes[12];
    return true;
}

// The marker byte of the extra-byte layout. End of file counts as a
// non-zero marker, so such an entry is listed but never extracted.
uint8_t read_marker(TableSource* file)
{
    uint8_t marker = 0;
    return take_bytes(file, &marker, 1) == 1 ? marker : 0xFF;
}

// The skipped bytes are read rather than sought over: within the stream's
// buffer that costs no system call, where a seek costs one per entry. The
// result is unchecked, as a seek's would be: a table that ends here shows up
// as a short read of the next entry, with the same missing count, since a
// position past the end and the end itself both leave nothing to read.
void skip_entry_tail(TableSource* file, bool old_generation)
{
    uint8_t skipped[new_entry_skip];
    uint32_t skip_length = old_generation ? old_entry_skip : new_entry_skip;
    (void)take_bytes(file, skipped, skip_length);
}

} // namespace

bool read_table_entry(FILE* file, const ArchiveShape& shape, TableEntry* entry,
                      TableError* error)
{
    TableSource source{file};
    return read_table_entry(&source, shape, entry, error);
}

bool read_table_entry(TableSource* file, const ArchiveShape& shape, TableEntry* entry,
                      TableError* error)
{
    // At most max_name_length in the new generation, 128 in the old: the
    // name and its NUL always fit the buffer.
    uint32_t name_length = 0;
    if (!read_name_length(file, shape, &name_length, error) ||
        !read_table_bytes(file, entry->name, name_length, error))
        return false;
    scramble_name_bytes(reinterpret_cast<uint8_t*>(entry->name),
                        static_cast<int32_t>(name_length), shape.old_generation);
    entry->name[name_length] = '\0';

    if (!read_entry_record(file, shape.big_endian, &entry->record, error))
        return false;
    entry->marker = shape.extra_byte_layout ? read_marker(file) : 0;
    skip_entry_tail(file, shape.old_generation);
    return true;
}

void scramble_name_bytes(uint8_t* name, int32_t length, bool old_generation)
{
    using veq_format::scramble_step;
    if (old_generation) {
        for (int32_t index = 0; index < length; ++index)
            name[index] ^= scramble_step;
        return;
    }
    uint8_t key = 0;
    for (int32_t index = 0; index < length; ++index) {
        name[index] ^= key;
        key = static_cast<uint8_t>(key + scramble_step);
    }
}

bool entry_is_listed(const TableEntry& entry, const char* name_pattern)
{
    const EntryRecord& record = entry.record;
    if (entry.name[0] == '\0' && record.packed_size == 0 && record.size == 0)
        return false;
    return name_pattern == nullptr || wildcard_match(entry.name, name_pattern) == 0;
}
