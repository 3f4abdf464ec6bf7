// The entry table walk: names, records, markers, the filter and the listing.
//
// A new-generation entry is a u32 name length L (at most 260), L scrambled
// name bytes, the 13-byte entry record, one marker byte in the extra-byte
// layout, and 8 uninterpreted bytes. An old-generation entry is a fixed name
// field of 128 or 16 bytes, the record and 3 uninterpreted bytes. The walk
// owns the name buffer and the position within the table; extraction seeks
// elsewhere and comes back.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "archive/archive_reader.h"
#include "archive/wildcard.h"
#include "extract/extraction_engine.h"
#include "platform/platform.h"

namespace {

using veq_format::new_entry_skip;
using veq_format::old_entry_skip;

// The table's reads are all-or-nothing, like read_exact, but a short read
// is kept as an error instead of ending the run.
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

bool read_name_length(TableSource* file, const ArchiveLayout& layout, uint32_t* name_length,
                      TableError* error)
{
    if (settings.format_mode == 1) {
        *name_length = layout.name_field_length;
        return true;
    }
    uint8_t bytes[4];
    if (!read_table_bytes(file, bytes, sizeof bytes, error))
        return false;
    *name_length = load_table_u32(bytes);
    if (*name_length > max_name_length) {
        *error = {TableError::name_too_long, *name_length};
        return false;
    }
    return true;
}

bool read_entry_record(TableSource* file, EntryRecord* record, TableError* error)
{
    uint8_t bytes[entry_record_size];
    if (!read_table_bytes(file, bytes, entry_record_size, error))
        return false;
    record->offset = load_table_u32(bytes);
    record->packed_size = load_table_u32(bytes + 4);
    record->size = load_table_u32(bytes + 8);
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
void skip_entry_tail(TableSource* file)
{
    uint8_t skipped[new_entry_skip];
    uint32_t skip_length = settings.format_mode == 1 ? old_entry_skip : new_entry_skip;
    (void)take_bytes(file, skipped, skip_length);
}

// Set by walk_entry_table: standard output is a terminal.
bool listing_on_terminal = false;

// The listing shows each name as stored, which on a terminal lets an archive
// act on the screen: a byte below 0x20 or 0x7F (DEL) can move the cursor,
// rewrite earlier lines (hiding an entry) or set the window title. On a
// terminal each such byte is shown as "?", as ls does; through a pipe or into
// a file the bytes stay as stored, for scripts. Returns `name` itself or
// `shown`, a buffer of name_buffer_size bytes holding the masked copy.
const char* listed_name(const char* name, char* shown)
{
    if (!listing_on_terminal)
        return name;
    size_t index = 0;
    for (; index + 1 < name_buffer_size && name[index] != '\0'; ++index) {
        unsigned char byte = static_cast<unsigned char>(name[index]);
        shown[index] = byte < 0x20 || byte == 0x7F ? '?' : name[index];
    }
    shown[index] = '\0';
    return shown;
}

} // namespace

uint32_t parse_archive(FILE* file)
{
    ArchiveLayout layout = detect_layout(file);
    if (layout.is_container)
        return 0;
    return walk_entry_table(file, layout);
}

uint32_t walk_entry_table(FILE* file, const ArchiveLayout& layout)
{
    listing_on_terminal = platform_output_is_terminal();
    puts("\n  offset   zipsize  filesize filename\n---------------------------------------");
    if (settings.list_only)
        list_entry_table(file, layout);
    else
        run_extraction(file, layout);
    return layout.entry_count;
}

bool read_table_entry(FILE* file, const ArchiveLayout& layout, TableEntry* entry,
                      TableError* error)
{
    TableSource source{file};
    return read_table_entry(&source, layout, entry, error);
}

bool read_table_entry(TableSource* file, const ArchiveLayout& layout, TableEntry* entry,
                      TableError* error)
{
    // At most max_name_length in the new generation, 128 in the old: the
    // name and its NUL always fit the buffer.
    uint32_t name_length = 0;
    if (!read_name_length(file, layout, &name_length, error) ||
        !read_table_bytes(file, entry->name, name_length, error))
        return false;
    descramble_name(reinterpret_cast<uint8_t*>(entry->name), static_cast<int32_t>(name_length));
    entry->name[name_length] = '\0';

    if (!read_entry_record(file, &entry->record, error))
        return false;
    entry->marker = settings.extra_byte_layout ? read_marker(file) : 0;
    skip_entry_tail(file);
    return true;
}

void report_table_error(const TableError& error)
{
    if (error.kind == TableError::incomplete_input)
        report_incomplete_input(error.value);
    printf("\nError: filename too long (%d)\n", static_cast<int>(error.value));
    exit(1);
}

void descramble_name(uint8_t* name, int32_t length)
{
    scramble_name_bytes(name, length, settings.format_mode == 1);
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

bool entry_is_listed(const TableEntry& entry)
{
    const EntryRecord& record = entry.record;
    if (entry.name[0] == '\0' && record.packed_size == 0 && record.size == 0)
        return false;
    return settings.name_pattern == nullptr ||
           wildcard_match(entry.name, settings.name_pattern) == 0;
}

namespace {

// Eight lowercase hex digits, as %08x writes them.
char* put_hex8(char* out, uint32_t value)
{
    static const char digits[] = "0123456789abcdef";
    for (int shift = 28; shift >= 0; shift -= 4)
        *out++ = digits[(value >> shift) & 0xF];
    return out;
}

} // namespace

uint32_t format_listing_line(const TableEntry& entry, char* line)
{
    const EntryRecord& record = entry.record;
    char shown[name_buffer_size];
    const char* name = listed_name(entry.name, shown);
    char* out = line;
    *out++ = entry.marker != 0 ? 'x' : ' ';
    *out++ = ' ';
    out = put_hex8(out, record.offset);
    *out++ = ' ';
    out = put_hex8(out, record.packed_size);
    *out++ = ' ';
    out = put_hex8(out, record.size);
    *out++ = ' ';
    // Up to the first NUL, as %s stops there.
    size_t name_length = strlen(name);
    memcpy(out, name, name_length);
    out += name_length;
    *out++ = '\n';
    return static_cast<uint32_t>(out - line);
}

int print_listing_line(const TableEntry& entry)
{
    char line[listing_line_capacity];
    uint32_t length = format_listing_line(entry, line);
    // One write on the unbuffered standard output, as printf makes it.
    if (fwrite(line, 1, length, stdout) != length)
        return -1;
    return static_cast<int>(length);
}

bool entry_is_extracted(const TableEntry& entry)
{
    return entry.marker == 0 && !settings.list_only;
}
