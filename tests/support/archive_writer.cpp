// Test-side VEQ archive writer (see archive_writer.h for the layout written).
#include "archive_writer.h"

namespace veqtest {
namespace {

constexpr uint32_t new_header_size = 12;
constexpr uint8_t scramble_step = 0x3A;
constexpr uint32_t old_generation_sign = 0x3F800000u; // the float 1.0
// Added to the name field's width, this gives the fixed length of an old table entry: 16 + 16 = 32
// bytes.
constexpr uint32_t old_entry_tail = 16;               // record and 3 unused bytes
constexpr size_t new_table_tail = 8;                  // uninterpreted bytes after the record
constexpr size_t old_table_tail = 3;

void put_u32(std::string& out, uint32_t value, bool big_endian)
{
    out += u32_bytes(value, big_endian);
}

void put_record(std::string& out, const WriterEntry& entry, uint32_t offset, bool big_endian)
{
    // An override changes only the offset the record gives; the data stays where it was laid down.
    put_u32(out, entry.offset_override.value_or(offset), big_endian);
    put_u32(out, entry.packed_size, big_endian);
    put_u32(out, entry.size, big_endian);
    out.push_back(static_cast<char>(entry.compressed));
}

void put_table_tail(std::string& out, const WriterEntry& entry, size_t width)
{
    std::string tail = entry.table_tail.value_or(std::string());
    // A shorter tail is filled with zeros and a longer one cut, so the table keeps the layout a
    // reader steps through.
    tail.resize(width, '\0');
    out += tail;
}

void put_new_table_entry(std::string& out, const WriterEntry& entry, uint32_t offset,
                         const ArchiveOptions& options)
{
    uint32_t name_length = static_cast<uint32_t>(entry.name.size());
    // Only the declared length is overridden. The whole name still follows, so with a different
    // length a reader takes the record from the wrong place.
    put_u32(out, entry.name_length_override.value_or(name_length), options.big_endian);
    out += scramble_name(entry.name, Generation::New);
    put_record(out, entry, offset, options.big_endian);
    if (options.extra_byte_layout)
        out.push_back(static_cast<char>(entry.marker));
    put_table_tail(out, entry, new_table_tail);
}

// The name field holds the scrambled name cut or padded to its width; the
// padding is 3A, which descrambles to NUL.
void put_old_table_entry(std::string& out, const WriterEntry& entry, uint32_t offset,
                         const ArchiveOptions& options)
{
    // A name as long as the field or longer leaves no padding, and so no NUL to end it.
    std::string cut_name = entry.name.substr(0, options.old_name_field);
    std::string field = scramble_name(cut_name, Generation::Old);
    field.resize(options.old_name_field, static_cast<char>(scramble_step));
    out += field;
    put_record(out, entry, offset, options.big_endian);
    put_table_tail(out, entry, old_table_tail);
}

// The entries' data (each after its gap) back to back from `start`, and
// where each entry's data went.
std::string lay_down_data(const std::vector<WriterEntry>& entries, uint32_t start,
                          std::vector<uint32_t>& offsets)
{
    std::string data;
    for (const WriterEntry& entry : entries) {
        data += entry.gap_before;
        // The gap is already in data here, so the offset points past it. From start 12, a gap of 3
        // and data of 5 bytes give offset 15, and the next entry without a gap gets 20.
        offsets.push_back(start + static_cast<uint32_t>(data.size()));
        data += entry.data;
    }
    return data;
}

// The offset the record of entry `index` gives, before any override.
uint32_t record_offset(const std::vector<WriterEntry>& entries,
                       const std::vector<uint32_t>& offsets, size_t index)
{
    // All offsets are known before the table is written, so an entry can share the data of a later
    // one. An index past the last entry makes at() throw. The sharing entry's own data is still
    // laid down, just not pointed to.
    const std::optional<size_t>& shared = entries[index].data_of;
    return offsets.at(shared.value_or(index));
}

std::string build_new_generation(const std::vector<WriterEntry>& entries,
                                 const ArchiveOptions& options)
{
    std::vector<uint32_t> offsets;
    // Data starts right behind the header, so the offsets count from the start of the file.
    std::string data = lay_down_data(entries, new_header_size, offsets);
    std::string table;
    for (size_t index = 0; index < entries.size(); ++index)
        put_new_table_entry(table, entries[index], record_offset(entries, offsets, index), options);
    std::string archive;
    put_u32(archive, options.header_word, options.big_endian);
    put_u32(archive, options.count_override.value_or(static_cast<uint32_t>(entries.size())),
            options.big_endian);
    // The table follows the last data byte: with 20 bytes of data it starts at 32. The overrides
    // below change the header's words, not where the table is put.
    uint32_t table_offset = new_header_size + static_cast<uint32_t>(data.size());
    put_u32(archive, options.table_offset_override.value_or(table_offset), options.big_endian);
    return archive + data + table;
}

std::string build_old_generation(const std::vector<WriterEntry>& entries,
                                 const ArchiveOptions& options)
{
    std::vector<uint32_t> offsets;
    // The old generation has no header, so the first data byte can be at offset 0.
    std::string data = lay_down_data(entries, 0, offsets);
    std::string table;
    for (size_t index = 0; index < entries.size(); ++index)
        put_old_table_entry(table, entries[index], record_offset(entries, offsets, index), options);
    uint32_t table_size = static_cast<uint32_t>(entries.size()) *
                          (options.old_name_field + old_entry_tail);
    bool wide_names = options.old_name_field != 16;
    uint32_t trailer_a = wide_names ? table_size : 0;
    // The second word of the 16-byte form counts the first word as part of the table: three
    // entries give 3 * 32 + 4 = 100. With other widths the size moves to the first word and the
    // sign takes the second.
    uint32_t trailer_b = wide_names ? old_generation_sign : table_size + 4;

    std::string archive = data + table;
    // Both trailer words are little-endian even when the records are big-endian, and read_table
    // expects them so.
    put_u32(archive, options.trailer_a_override.value_or(trailer_a), false);
    put_u32(archive, options.trailer_b_override.value_or(trailer_b), false);
    return archive;
}

} // namespace

// Options not passed here, the overrides among them, keep their defaults. The extra byte matters
// only to the new generation and the name field's width only to the old.
ArchiveOptions archive_options(Generation generation, bool big_endian, bool extra_byte_layout,
                               uint32_t old_name_field)
{
    ArchiveOptions options;
    options.generation = generation;
    options.big_endian = big_endian;
    options.extra_byte_layout = extra_byte_layout;
    options.old_name_field = old_name_field;
    return options;
}

std::string u32_bytes(uint32_t value, bool big_endian)
{
    std::string bytes;
    for (int index = 0; index < 4; ++index) {
        // Shifts run 24, 16, 8, 0 for big-endian and 0, 8, 16, 24 for little-endian.
        int shift = big_endian ? 24 - 8 * index : 8 * index;
        bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
    return bytes;
}

std::string scramble_name(const std::string& name, Generation generation)
{
    std::string scrambled = name;
    // The old generation uses 3A for every byte. The new one starts at 0, so a name's first byte
    // stays as it is.
    uint8_t key = generation == Generation::Old ? scramble_step : 0;
    for (char& byte : scrambled) {
        byte = static_cast<char>(static_cast<uint8_t>(byte) ^ key);
        if (generation == Generation::New)
            key = static_cast<uint8_t>(key + scramble_step);
    }
    return scrambled;
}

uint32_t first_data_offset(Generation generation)
{
    // This is the offset of the first entry's data when no gap comes before it.
    return generation == Generation::New ? new_header_size : 0;
}

std::string build_archive(const std::vector<WriterEntry>& entries, const ArchiveOptions& options)
{
    if (options.generation == Generation::New)
        return build_new_generation(entries, options);
    return build_old_generation(entries, options);
}

} // namespace veqtest
