// Layout detection: which generation, which byte order, which entry layout.
//
// The archive names none of these, so they are settled by a fixed chain of
// plausibility tests over the first 12 bytes (the new generation's header:
// header word, entry count, table offset) and the last 8 bytes (the old
// generation's trailer: two little-endian words A and B), followed by a
// probe of the first table entries. The order of the tests matters: the first
// that holds wins.
#include <cstring>

#include "archive/archive_reader.h"

namespace {

constexpr uint32_t header_size = 12;
constexpr uint32_t trailer_size = 8;

// Last word of a wide-name old-generation archive: the float 1.0.
constexpr uint32_t old_generation_sign = 0x3F800000u;

// A new-generation count read little-endian above this is implausible.
constexpr uint32_t max_plausible_count = 0x01010100u;

// Counts above this are taken as a big-endian count read little-endian.
constexpr uint32_t max_little_endian_count = 0xFFFFu;

// Header word 1 and a count below 65536, both big-endian.
const uint8_t big_endian_signature[6] = {0x00, 0x00, 0x00, 0x01, 0x00, 0x00};

// Old generation: name field widths and the 16 bytes that follow the name
// (the 13-byte entry record and 3 uninterpreted bytes).
constexpr uint32_t wide_name_field = 128;
constexpr uint32_t short_name_field = 16;
constexpr uint32_t old_entry_tail = 16;

// Longest name length the probe takes as aligned; one less than the walk
// accepts, so a first name of exactly max_name_length also sets the
// extra-byte layout.
constexpr uint32_t max_probed_name_length = max_name_length - 1;

// Bytes after the name of an entry without marker: record and 8 unused bytes.
constexpr int64_t probe_entry_tail = entry_record_size + 8;

constexpr int32_t max_probed_entries = 3;

// The XCompress container starts with 0F F5 12 ED or 0F F5 12 EE, the words
// 0xED12F50F and 0xEE12F50F read little-endian. 0x12ED0AF1 is the two's
// complement of 0xED12F50F, so the sum is 0 for the first and 0x01000000 for
// the second; the mask ignores that one bit in which the two magics differ.
bool is_xcompress_container(uint32_t header_word)
{
    return ((header_word + 0x12ED0AF1u) & 0xFEFFFFFFu) == 0;
}

void report_container()
{
    puts("\nError: you must first decompress this file with an XCompress decompression\n"
         "       tool, or with a script that unwraps the container, and then run unveq\n"
         "       on the unwrapped archive");
}

// The old generation keeps its table at the end of the file. With a non-zero
// word A 8 bytes before the end, A is the size of a table of wide-name entries
// ending there; with A = 0 the last word B is the size of a table of
// short-name entries ending 4 bytes before the end. A remainder of the size
// that does not fill an entry is dropped.
void settle_old_generation(FILE* file, ArchiveLayout* layout)
{
    puts("- set old VEQ format");
    settings.format_mode = 1;
    if (file_seek(file, -static_cast<int64_t>(trailer_size), SEEK_END) != 0)
        fatal_error();

    uint8_t word[4];
    read_exact(file, word, sizeof word);
    uint32_t table_size = load_le32(word);
    layout->name_field_length = wide_name_field;
    if (table_size == 0) {
        read_exact(file, word, sizeof word);
        table_size = load_le32(word);
        layout->name_field_length = short_name_field;
    }
    layout->entry_count = table_size / (layout->name_field_length + old_entry_tail);
    // The table ends 4 bytes before the position reached: before A for
    // wide names, before B for short names. Hostile sizes wrap here and
    // end as a short read of the table.
    layout->table_offset = file_tell32(file) - table_size - 4;
}

} // namespace

ArchiveLayout detect_layout(FILE* file)
{
    ArchiveLayout layout{};
    uint8_t header[header_size];
    read_exact(file, header, header_size);
    uint32_t header_word = load_le32(header);
    uint32_t header_count = load_le32(header + 4);
    uint32_t header_table_offset = load_le32(header + 8);

    if (is_xcompress_container(header_word)) {
        report_container();
        layout.is_container = true;
        return layout;
    }

    if (file_seek(file, 0, SEEK_END) != 0)
        fatal_error();
    uint32_t file_size = file_tell32(file);
    if (file_seek(file, -static_cast<int64_t>(trailer_size), SEEK_END) != 0)
        fatal_error();
    uint8_t trailer[trailer_size];
    read_exact(file, trailer, trailer_size);
    uint32_t trailer_a = load_le32(trailer);
    uint32_t trailer_b = load_le32(trailer + 4);

    bool forced_new = settings.format_mode == -1;
    // The signature is tested before the old-generation tests, so it wins
    // even over -m.
    bool signed_new = memcmp(header, big_endian_signature, sizeof big_endian_signature) == 0;
    bool looks_old = (trailer_b == old_generation_sign && trailer_a < file_size) ||
                     header_table_offset > file_size || header_count > max_plausible_count ||
                     settings.format_mode == 1;
    if (forced_new || signed_new || !looks_old) {
        settings.format_mode = 0;
        layout.entry_count = header_count;
        layout.table_offset = header_table_offset;
    } else {
        settle_old_generation(file, &layout);
    }

    // No archive holds more than 65535 entries: a larger count is a
    // big-endian one read little-endian. A and B are never swapped.
    if (layout.entry_count > max_little_endian_count) {
        settings.big_endian = 1;
        layout.entry_count = swap32(layout.entry_count);
        layout.table_offset = swap32(layout.table_offset);
    }

    if (file_seek(file, layout.table_offset, SEEK_SET) != 0)
        fatal_error();
    if (settings.format_mode == 0)
        probe_entry_layout(file, layout.entry_count);
    return layout;
}

// In the extra-byte layout every entry is one byte longer than an entry
// without marker, so stepping over the first entries as if there were no
// marker misaligns the second or third length word, which then reads as a
// large number.
void probe_entry_layout(FILE* file, uint32_t count)
{
    uint32_t table_start = file_tell32(file);
    int32_t signed_count = static_cast<int32_t>(count);
    int32_t probed_entries = signed_count < max_probed_entries ? signed_count : max_probed_entries;

    for (int32_t index = 0; index < probed_entries; ++index) {
        uint32_t name_length = read_table_u32(file);
        if (name_length > max_probed_name_length ||
            file_seek(file, name_length + probe_entry_tail, SEEK_CUR) != 0) {
            settings.extra_byte_layout = 1;
            break;
        }
    }
    (void)file_seek(file, table_start, SEEK_SET);
}
