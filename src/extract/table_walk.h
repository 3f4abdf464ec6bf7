// The run's reading of the archive: detection and the table walk as unveq's
// run shows them, through the run settings. Each reads the archive with the
// library's functions (archive/archive_reader.h), which return values, and
// turns their outcome into the run's texts and settings. What ends the run
// early is returned (early_end.h): none of these ends the process.
#pragma once

#include <cstdint>
#include <cstdio>

#include "archive/archive_reader.h"
#include "extract/early_end.h"
#include "extract/run_settings.h"

// Entry point, called once with the archive open at its start. Sets
// `entry_count` to the number of table entries walked (the entry count), or
// 0 for a container, and returns none; or returns what ended the run early.
EarlyEnd parse_archive(FILE* file, uint32_t* entry_count);

// The layout detection settled, and what ended the run at detection (none
// when it did not).
struct DetectedLayout : ArchiveLayout {
    EarlyEnd end;
};

// Settles generation, byte order and entry layout into the run settings and
// leaves the file at the first byte of the entry table. For a container it
// prints the container message, sets is_container and reads nothing more. A
// file shorter than the 12-byte header ends the run with the
// incomplete-input end, a failed seek with the system's reason.
DetectedLayout detect_layout(FILE* file);

// Prints the container message.
void report_container();

// Sets extra_byte_layout when the first (at most 3) entries of a
// new-generation table from the current position do not fit the layout
// without a marker byte. Leaves the file position where it found it.
// Returns what ends the run when the probe's reads fail, or none.
EarlyEnd probe_entry_layout(FILE* file, uint32_t count);

// Prints the listing header and walks the table from the current position
// through the extraction engine (extract/extraction_engine.h), which lists
// and extracts every entry that is not completely empty, in table order (a
// run that only lists goes through list_entry_table).
// Every one of the layout.entry_count entries is walked, empty, filtered and
// marked entries included, unless the run ends early: then returns what
// ended it (a name length above max_name_length ends it with "filename too
// long"), after the listing lines of the entries before.
EarlyEnd walk_entry_table(FILE* file, const ArchiveLayout& layout);

// The shape the run settings hold for the table of `layout`.
ArchiveShape run_archive_shape(const ArchiveLayout& layout);

// read_table_entry for the archive of the run settings.
bool read_table_entry(FILE* file, const ArchiveLayout& layout, TableEntry* entry,
                      TableError* error);
bool read_table_entry(TableSource* source, const ArchiveLayout& layout, TableEntry* entry,
                      TableError* error);

// The end of a run whose table ended early with `error`: "filename too
// long" or the incomplete-input end.
EarlyEnd table_error_end(const TableError& error);

// Descrambles `length` bytes in place according to format_mode; a length of
// zero or less does nothing.
void descramble_name(uint8_t* name, int32_t length);

// entry_is_listed with the run's -f pattern.
bool entry_is_listed(const TableEntry& entry);

// entry_enters_trial (archive/decoder_trial.h) with the run's -f pattern.
bool entry_enters_trial(const TableEntry& entry);

// looks_like_veq_archive with the run's format_mode; changes no setting.
bool looks_like_veq_archive(FILE* file);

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
// before that error, which is returned (or a closed pipe's end).
EarlyEnd list_entry_table(FILE* file, const ArchiveLayout& layout);

// A listed entry is written unless it is marked or the run only lists.
bool entry_is_extracted(const TableEntry& entry);
