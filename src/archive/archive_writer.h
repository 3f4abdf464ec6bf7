// The archive writer's half of the format: the header, the table entries and
// the old generation's trailer, byte for byte as the reader takes them, and
// the question whether a reader will detect an archive as what it is.
//
// What the writer lays out: in the new generation the header, the entries'
// data, then the table, so that the file ends with the last entry's 8
// uninterpreted bytes (which the writer chooses) and never with the old
// generation's sign; in the old generation the data (after any bytes the
// writer puts before it), the table and the trailer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_reader.h"

// Longest name the shape holds: 260 in the new generation, the name field
// in the old one.
uint32_t longest_name(const ArchiveShape& shape);

// A u32 in the shape's byte order.
void store_u32(uint8_t* bytes, uint32_t value, bool big_endian);

// The bytes of one table entry that no reader interprets: 8 in the new
// generation, 3 in the old one.
struct EntryTail {
    uint8_t bytes[veq_format::new_entry_skip] = {};
};

// Appends one table entry: `name` as stored (plain, the writer scrambles it;
// at most longest_name bytes), the record, the marker (extra-byte layout
// only) and the uninterpreted bytes.
void append_table_entry(std::vector<uint8_t>* table, const ArchiveShape& shape,
                        const std::string& name, const EntryRecord& record, uint8_t marker,
                        const EntryTail& tail);

// Bytes one table entry takes.
uint32_t table_entry_size(const ArchiveShape& shape, uint32_t name_length);

// The new generation's header.
void new_header_bytes(const ArchiveShape& shape, uint32_t entry_count, uint32_t table_offset,
                      uint8_t header[veq_format::header_size]);

// The old generation's trailer after a table of `entry_count` entries.
void old_trailer_bytes(const ArchiveShape& shape, uint32_t entry_count,
                       uint8_t trailer[veq_format::trailer_size]);

// How a reader takes an archive of a shape.
enum class DetectionOutcome {
    right,          // detected as what it is
    needs_forced_new, // read right only with -M
    needs_forced_old, // read right only with -m
    wrong,          // no option reads it right
};

// Asks the reader's own detection (choose_layout and the entry probe) how it
// takes an archive whose first 12 and last 8 bytes and size are `clues`,
// whose table of `entry_count` entries is `table` at `table_offset`. With a
// `forced_mode` (-1 -M, 1 -m), reading right with that option counts as
// right: a rebuild of an original that needs the option needs it too.
DetectionOutcome detect_written_layout(const ArchiveShape& shape, const LayoutClues& clues,
                                       uint32_t entry_count, uint32_t table_offset,
                                       const std::vector<uint8_t>& table, int forced_mode = 0);
