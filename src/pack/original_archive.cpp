// Reading the archive -L follows (see original_archive.h).
//
// unveq itself takes a damaged archive as far as it goes: the skips at the
// end of a table entry are unchecked, an old-generation table size that is
// no whole number of entries loses its remainder, and an entry's data is
// read only when its turn comes. A rebuild must not: it would copy what it
// misread (a shorter name, no entries at all) into a new archive that looks
// sound. So everything unveq would read is checked here to lie inside the
// file before the rebuild uses any of it.
#include "pack/original_archive.h"

#include <algorithm>
#include <cerrno>

#include "pack/held_files.h"
#include "pack/pack_messages.h"
#include "platform/platform.h"

namespace {

[[noreturn]] void report_damage(const std::string& path, const char* what)
{
    fail_pack(PackErrorKind::damaged_original, path, "the archive %s is damaged: %s", path.c_str(),
              what);
}

// The reader's detection (its clues, its choice and its probe of the first
// entries), read from the open file as a value, so that each failure is
// reported in the order of the checks below.
ShapeReading detect(const std::string& path, FILE* archive, uint64_t size, int format_mode)
{
    if (size < veq_format::header_size)
        report_damage(path, "shorter than a header");
    ShapeReading reading = read_archive_shape(archive, format_mode);
    if (reading.status == ShapeReading::container)
        fail_pack(PackErrorKind::damaged_original, path,
                  "the archive %s is still wrapped in an XCompress container", path.c_str());
    if (!reading.settled)
        fail_pack(PackErrorKind::cannot_read, path, "cannot read %s (%s)", path.c_str(),
                  system_reason(reading.error_number != 0 ? reading.error_number : EIO));
    if (size > veq_format::max_archive_size)
        report_damage(path, "larger than 32-bit offsets reach");
    return reading;
}

// The old generation's table is where its trailer says: A bytes of wide-name
// entries ending 8 bytes before the end, or (A = 0) B bytes of short-name
// entries ending 4 bytes before it, B counting A's 4 bytes as writers give
// it. unveq drops a remainder that fills no entry and wraps a start before
// the file's; here either is damage (a header cut short reads as such a
// trailer).
void check_old_table(const std::string& path, const uint8_t* trailer, uint64_t size,
                     uint32_t name_field_length)
{
    bool short_names = name_field_length == veq_format::short_name_field;
    uint64_t table_size = load_le32(trailer + (short_names ? 4 : 0));
    uint64_t entry_size = name_field_length + veq_format::old_entry_tail;
    uint64_t remainder = table_size % entry_size;
    if (remainder != 0 && !(short_names && remainder == 4))
        report_damage(path, "its table size is not a whole number of entries");
    uint64_t table_end = short_names ? size - 4 : size - 8;
    if (table_size > table_end)
        report_damage(path, "its table does not fit the file");
}

} // namespace

OriginalArchive read_original_archive(const std::string& path, int format_mode)
{
    HeldStream held_archive(platform_open_archive(path.c_str()));
    FILE* archive = held_archive.get();
    if (archive == nullptr)
        fail_pack(PackErrorKind::cannot_read, path, "cannot read %s (%s)", path.c_str(),
                  system_reason(errno));
    HeldDescriptor held_fd(platform_open_read(path.c_str()));
    const int fd = held_fd.fd();
    if (fd < 0)
        fail_pack(PackErrorKind::cannot_read, path, "cannot read %s (%s)", path.c_str(),
                  system_reason(errno));
    int64_t file_size = platform_file_size(archive);
    if (file_size < 0)
        fail_pack(PackErrorKind::cannot_read, path, "cannot read %s (%s)", path.c_str(),
                  system_reason(errno));
    uint64_t size = static_cast<uint64_t>(file_size);
    ShapeReading reading = detect(path, archive, size, format_mode);

    OriginalArchive original;
    original.file_size = size;
    ArchiveShape& shape = original.shape;
    shape = reading.shape;
    const ArchiveLayout& layout = reading.layout;
    if (shape.old_generation) {
        uint8_t trailer[veq_format::trailer_size];
        (void)platform_read_descriptor_at(fd, size - sizeof trailer, trailer, sizeof trailer);
        check_old_table(path, trailer, size, shape.name_field_length);
    } else if (layout.table_offset < veq_format::header_size || layout.table_offset > size) {
        report_damage(path, "its table lies outside the file");
    } else if (layout.entry_count == 0 && size > veq_format::header_size && format_mode != -1) {
        // An empty new-generation archive is its header alone. More bytes
        // are most likely an old-generation archive whose first data looks
        // like a header, which only -m reads as what it is.
        fail_pack(PackErrorKind::damaged_original, path,
                  "the archive %s reads as an empty one of the new format, though it holds "
                   "%u bytes: give -m to read it as the old format, or -M to take it as it "
                   "reads",
                   path.c_str(), static_cast<unsigned>(size));
    }
    // The probe of the first entries met the end of the file: so does the
    // table.
    if (reading.status == ShapeReading::incomplete_input)
        report_damage(path, "its table ends before its last entry");
    if (reading.status == ShapeReading::system_error)
        fail_pack(PackErrorKind::cannot_read, path, "cannot read %s (%s)", path.c_str(),
                  system_reason(reading.error_number));

    uint64_t skip = shape.old_generation ? veq_format::old_entry_skip : veq_format::new_entry_skip;
    uint64_t data_start = UINT64_MAX;
    uint64_t expected_offset = UINT64_MAX; // where the next entry's data lies back to back
    for (uint32_t index = 0; index < layout.entry_count; ++index) {
        OriginalEntry item;
        int64_t before = platform_tell64(archive);
        TableError error;
        if (!read_table_entry(archive, shape, &item.entry, &error)) {
            if (error.kind == TableError::name_too_long)
                report_damage(path, "a name in its table is longer than 260 bytes");
            report_damage(path, "its table ends before its last entry");
        }
        // The walk reads the uninterpreted bytes without minding a short
        // read; the rebuild copies them, so the entry must end in the file.
        uint64_t name_length = shape.name_field_length;
        if (!shape.old_generation) {
            uint8_t length_bytes[4] = {};
            (void)platform_read_descriptor_at(fd, static_cast<uint64_t>(before), length_bytes,
                                              sizeof length_bytes);
            name_length = shape.big_endian ? swap32(load_le32(length_bytes))
                                           : load_le32(length_bytes);
        }
        uint64_t after = static_cast<uint64_t>(before) +
                         table_entry_size(shape, static_cast<uint32_t>(name_length));
        if (before < 0 || after > size)
            report_damage(path, "its table ends before its last entry");
        uint64_t name_at = static_cast<uint64_t>(before) + (shape.old_generation ? 0 : 4);
        item.stored_name.resize(name_length);
        (void)platform_read_descriptor_at(fd, name_at, &item.stored_name[0],
                                          static_cast<uint32_t>(name_length));
        scramble_name_bytes(reinterpret_cast<uint8_t*>(&item.stored_name[0]),
                            static_cast<int32_t>(name_length), shape.old_generation);
        (void)platform_read_descriptor_at(fd, after - skip, item.tail.bytes,
                                          static_cast<uint32_t>(skip));
        const EntryRecord& record = item.entry.record;
        uint64_t stored_length = record.compressed ? record.packed_size : record.size;
        bool listed = entry_is_listed(item.entry, nullptr);
        if (listed && uint64_t{record.offset} + stored_length > size)
            report_damage(path, "the data of an entry lies past its end");
        if (stored_length != 0) {
            if (expected_offset != UINT64_MAX && record.offset != expected_offset)
                original.data_in_table_order = false;
            data_start = std::min<uint64_t>(data_start, record.offset);
            expected_offset = uint64_t{record.offset} + stored_length;
        }
        original.entries.push_back(item);
    }
    uint64_t header_end = shape.old_generation ? 0 : veq_format::header_size;
    if (data_start == UINT64_MAX || data_start < header_end)
        data_start = header_end;
    original.data_start = data_start;
    return original;
}
