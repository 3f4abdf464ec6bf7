// The run's walk of the entry table: the shape the run settings hold, the
// filter and the listing (see table_walk.h). The walk owns the name buffer
// and the position within the table; extraction seeks elsewhere and comes
// back.
#include <cstdlib>
#include <cstring>

#include "extract/table_walk.h"

#include "archive/decoder_trial.h"
#include "extract/extraction_engine.h"
#include "platform/platform.h"

namespace {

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

EarlyEnd parse_archive(FILE* file, uint32_t* entry_count)
{
    *entry_count = 0;
    DetectedLayout layout = detect_layout(file);
    if (layout.end || layout.is_container)
        return layout.end;
    *entry_count = layout.entry_count;
    return walk_entry_table(file, layout);
}

EarlyEnd walk_entry_table(FILE* file, const ArchiveLayout& layout)
{
    listing_on_terminal = platform_output_is_terminal();
    puts("\n  offset   zipsize  filesize filename\n---------------------------------------");
    if (settings.list_only)
        return list_entry_table(file, layout);
    return run_extraction(file, layout);
}

ArchiveShape run_archive_shape(const ArchiveLayout& layout)
{
    ArchiveShape shape;
    shape.old_generation = settings.format_mode == 1;
    shape.big_endian = settings.big_endian != 0;
    shape.extra_byte_layout = settings.extra_byte_layout != 0;
    shape.name_field_length = layout.name_field_length;
    return shape;
}

bool read_table_entry(FILE* file, const ArchiveLayout& layout, TableEntry* entry,
                      TableError* error)
{
    return read_table_entry(file, run_archive_shape(layout), entry, error);
}

bool read_table_entry(TableSource* source, const ArchiveLayout& layout, TableEntry* entry,
                      TableError* error)
{
    return read_table_entry(source, run_archive_shape(layout), entry, error);
}

EarlyEnd table_error_end(const TableError& error)
{
    if (error.kind == TableError::incomplete_input)
        return incomplete_input_end(error.value);
    return name_too_long_end(error.value);
}

void descramble_name(uint8_t* name, int32_t length)
{
    scramble_name_bytes(name, length, settings.format_mode == 1);
}

bool entry_is_listed(const TableEntry& entry)
{
    return entry_is_listed(entry, settings.name_pattern);
}

bool entry_enters_trial(const TableEntry& entry)
{
    return entry_enters_trial(entry, settings.name_pattern);
}

bool looks_like_veq_archive(FILE* file)
{
    return looks_like_veq_archive(file, settings.format_mode);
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
