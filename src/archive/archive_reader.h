// The archive reader: layout detection, the entry table walk and the listing.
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
#include "cli/checked_io.h"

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

// A little-endian u32 from four bytes, whatever the host's byte order.
inline uint32_t load_le32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// A u32 of the entry table from four bytes, in the archive's byte order:
// little-endian, byte-swapped when big_endian is set.
inline uint32_t load_table_u32(const uint8_t* bytes)
{
    uint32_t value = load_le32(bytes);
    return settings.big_endian ? swap32(value) : value;
}

// Reads one u32 of the entry table with read_exact (so it returns only on
// success), in the archive's byte order.
inline uint32_t read_table_u32(FILE* file)
{
    uint8_t bytes[4];
    read_exact(file, bytes, sizeof bytes);
    return load_table_u32(bytes);
}

// What detection hands to the table walk. The generation, byte order and
// entry layout themselves are in the run settings.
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

// True when the open file reads as a VEQ archive: its whole entry table, as
// detection (with the run's format_mode) finds it, lies within the file and
// holds names the walk accepts; an XCompress container counts too. Prints
// nothing, changes no setting, and leaves the file at its start.
bool looks_like_veq_archive(FILE* file);

// Entry point, called once with the archive open at its start. Returns the
// number of table entries walked (the entry count), or 0 for a container.
uint32_t parse_archive(FILE* file);

// Settles generation, byte order and entry layout and leaves the file at the
// first byte of the entry table. For a container it prints the container
// message, sets is_container and reads nothing more. A file shorter than the
// 12-byte header ends the run with the incomplete-input message; a failed
// seek ends it through fatal_error().
ArchiveLayout detect_layout(FILE* file);

// Sets extra_byte_layout when the first (at most 3) entries of a
// new-generation table do not fit the layout without a marker byte. Leaves
// the file position where it found it.
void probe_entry_layout(FILE* file, uint32_t count);

// Prints the listing header and walks the table from the current position
// through the extraction engine (extract/extraction_engine.h), which lists
// and extracts every entry that is not completely empty, in table order (a
// run that only lists goes through list_entry_table).
// Returns layout.entry_count, empty, filtered and marked entries included.
// A name length above max_name_length ends the run with "filename too long".
uint32_t walk_entry_table(FILE* file, const ArchiveLayout& layout);

// Descrambles `length` bytes in place according to format_mode; a length of
// zero or less does nothing.
void descramble_name(uint8_t* name, int32_t length);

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

// Reads the next entry from the current position, leaving the file at the
// entry after it. Returns false with *error set when the table ends early.
// Never prints and never ends the run.
bool read_table_entry(FILE* file, const ArchiveLayout& layout, TableEntry* entry,
                      TableError* error);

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
bool read_table_entry(TableSource* source, const ArchiveLayout& layout, TableEntry* entry,
                      TableError* error);

// Prints the error's text ("filename too long" or the incomplete-input
// message) and exits with status 1.
[[noreturn]] void report_table_error(const TableError& error);

// Completely empty entries (no name, both sizes 0) are counted but not
// listed, and the -f pattern, matched against the whole name as stored,
// leaves out the rest that it does not match.
bool entry_is_listed(const TableEntry& entry);

// The listing line, "%c %08x %08x %08x %s\n": "x" for a marked entry, the
// name up to its first NUL. Returns the bytes written, or -1 when the write
// failed, as printf would.
int print_listing_line(const TableEntry& entry);

// The same line formatted into `line`, listing_line_capacity bytes (no NUL
// is added). Returns its length.
constexpr uint32_t listing_line_capacity = 2 + 3 * 9 + name_buffer_size + 1;
uint32_t format_listing_line(const TableEntry& entry, char* line);

// The walk of a run that only lists (-l): every entry read, filtered and
// listed as the extraction engine does without workers, with the lines
// gathered into large writes unless standard output is a terminal. Nothing
// else is shown while lines wait: the run shows nothing but the listing
// until the table ends or its error is reported, and the lines are written
// before that error.
void list_entry_table(FILE* file, const ArchiveLayout& layout);

// A listed entry is written unless it is marked or the run only lists.
bool entry_is_extracted(const TableEntry& entry);
