// The archive reader: layout detection and the entries of the table.
//
// A VEQ archive is one of two generations. The new generation has a 12-byte
// header (header word, entry count, table offset) and a table of
// variable-length entries; the old generation has a table of fixed-size
// entries at the end of the file, found through its last 8 bytes. Either may
// be little- or big-endian, and new-generation entries may carry one extra
// marker byte. Every number is an unsigned 32-bit integer.
#pragma once

#include <cstdint>
#include <cstdio>

#include "archive/archive_format.h"
#include "archive/byte_order.h"
#include "archive/file_position.h"

// Longest entry name the table walk accepts, and the name buffer that holds
// it with its terminating NUL.
constexpr uint32_t max_name_length = 260;
constexpr uint32_t name_buffer_size = max_name_length + 1;

// The 13 bytes that follow each entry name, with the numbers in host order.
struct EntryRecord {
    uint32_t offset;      // of the entry's data, from the start of the file
    uint32_t packed_size; // bytes stored for a compressed entry
    uint32_t size;        // bytes once unpacked; for a stored entry also the bytes stored
    uint8_t compressed;   // 0 stored, anything else compressed
};
constexpr uint32_t entry_record_size = 13;

// The shape of an archive: what detection settles.
struct ArchiveShape {
    bool old_generation = false;
    bool big_endian = false;
    bool extra_byte_layout = false;                             // new generation only
    uint32_t name_field_length = veq_format::wide_name_field;   // old generation: 128 or 16
    uint32_t header_word = 1;                                   // new generation
};

// What detection hands to the table walk, besides the shape.
struct ArchiveLayout {
    uint32_t entry_count;
    uint32_t table_offset;
    uint32_t name_field_length; // old generation only: 128 or 16
    bool is_container;          // the file is still wrapped in XCompress
};

// What detection looks at: the first 12 bytes, the last 8 and the size of
// the file (its low 32 bits, as file_tell32 gives it).
struct LayoutClues {
    uint8_t header[veq_format::header_size];
    uint8_t trailer[veq_format::trailer_size];
    uint32_t file_size;
};

// What the clues say, before the table is probed for the extra-byte layout.
struct LayoutChoice {
    bool is_container;    // the XCompress container: nothing else is settled
    bool old_generation;  // format_mode 1 (else 0)
    bool big_endian;
    ArchiveLayout layout; // count, table offset, name field (is_container unused)
};

// The chain of tests over the clues, with `format_mode` as the options left
// it (-1 -M, 0 automatic, 1 -m). Prints nothing and changes nothing, so a
// writer can ask how a reader will take the archive it is about to write.
LayoutChoice choose_layout(const LayoutClues& clues, int format_mode);

// The probe: at most the first 3 entries of a new-generation table, read as
// entries without marker byte; an aligned table has every name length below
// max_name_length there. `read_length(position)` gives the u32 at a file
// position in the archive's byte order (a reader seeks and reads it). True
// when the probe takes the table for the extra-byte layout.
constexpr uint32_t max_probed_name_length = max_name_length - 1;
constexpr int32_t max_probed_entries = 3;
constexpr uint32_t probe_entry_tail = entry_record_size + veq_format::new_entry_skip;

template <typename ReadLength>
bool probe_finds_extra_bytes(uint32_t count, uint64_t table_offset, ReadLength read_length)
{
    int32_t signed_count = static_cast<int32_t>(count);
    int32_t probed_entries = signed_count < max_probed_entries ? signed_count : max_probed_entries;
    uint64_t position = table_offset;
    for (int32_t index = 0; index < probed_entries; ++index) {
        uint32_t name_length = read_length(position);
        if (name_length > max_probed_name_length)
            return true;
        position += 4 + static_cast<uint64_t>(name_length) + probe_entry_tail;
    }
    return false;
}

// The shape of an open archive as detection reads it (the first 12 bytes,
// the last 8, the probe of the first entries), as a value: nothing printed,
// no setting changed, no process ended. On success (and after a failure
// once `settled` is set) `shape` and `layout` hold what detection chose;
// the file is then at the first byte of the entry table.
struct ShapeReading {
    enum Status {
        read,             // shape and layout settled
        container,        // an XCompress container: nothing else is read
        incomplete_input, // a short read (missing_bytes), as read_exact reports it
        system_error,     // a seek failed (error_number)
    } status = read;
    bool settled = false; // generation and byte order chosen before the failure
    uint32_t missing_bytes = 0;
    int error_number = 0;
    ArchiveShape shape;
    ArchiveLayout layout{};
};
ShapeReading read_archive_shape(FILE* file, int format_mode);

// True when the open file reads as a VEQ archive: its whole entry table, as
// detection (with `format_mode`, -1 -M, 0 automatic, 1 -m) finds it, lies
// within the file and holds names the walk accepts; an XCompress container
// counts too. Prints nothing and leaves the file at its start.
bool looks_like_veq_archive(FILE* file, int format_mode);

// The XOR of either generation over `length` bytes in place: it scrambles
// and descrambles alike.
void scramble_name_bytes(uint8_t* name, int32_t length, bool old_generation);

// One entry as the walk read it from the table: the descrambled,
// NUL-terminated name, the record in host order, and the marker (0 unless
// the extra-byte layout gave another value).
struct TableEntry {
    char name[name_buffer_size];
    EntryRecord record;
    uint8_t marker;
};

// Why the table ended before its count: the walk reads ahead of the entries
// it reports, so the error is kept and reported when its turn comes.
struct TableError {
    enum Kind { name_too_long, incomplete_input } kind;
    uint32_t value; // the name length read, or the bytes missing
};

// Where the walk reads the table: the archive stream itself, or, with a
// buffer, the stream in reads of `capacity` bytes. With a buffer the
// stream's position runs ahead of the table, so only a walk that reads
// nothing else from the stream uses one. The entries and errors are the same.
struct TableSource {
    FILE* file;
    uint8_t* buffer = nullptr;
    uint32_t capacity = 0;
    uint32_t start = 0; // buffer[start, end) is read and not yet taken
    uint32_t end = 0;
};

// Reads the next entry of an archive of `shape` from the current position,
// leaving the file at the entry after it (the name field of an
// old-generation entry is shape.name_field_length wide). Returns false with
// *error set when the table ends early. Never prints and never ends the run.
bool read_table_entry(FILE* file, const ArchiveShape& shape, TableEntry* entry,
                      TableError* error);
bool read_table_entry(TableSource* source, const ArchiveShape& shape, TableEntry* entry,
                      TableError* error);

// Completely empty entries (no name, both sizes 0) are counted but not
// listed, and the -f pattern (nullptr for none), matched against the whole
// name as stored, leaves out the rest that it does not match.
bool entry_is_listed(const TableEntry& entry, const char* name_pattern);

// Where a read of the first `count` entries' name lengths (the probe) ends
// in the extra-byte layout, as probe_finds_extra_bytes decides it over the
// open file from `table_start`, in the byte order given. A short read leaves
// `reading` with the incomplete-input status. Leaves the file at
// `table_start`.
bool probe_extra_byte_layout(FILE* file, uint32_t count, uint64_t table_start, bool big_endian,
                             ShapeReading* reading);
