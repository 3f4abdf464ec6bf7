// The archive -L rebuilds like: read the way unveq reads it (its detection,
// with -m or -M when given, and its table walk), and refused when it is
// damaged, before anything is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_writer.h"

struct OriginalEntry {
    TableEntry entry;        // as the walk reads it
    std::string stored_name; // the name field's bytes, descrambled, padding included
    EntryTail tail;
};

struct OriginalArchive {
    ArchiveShape shape;
    std::vector<OriginalEntry> entries;
    uint64_t file_size = 0;
    uint64_t data_start = 0; // where the first entry's data lies
    // The data lies back to back in table order from data_start to the
    // table: a rebuild that lays the entries out afresh gives the same bytes.
    bool data_in_table_order = true;
};

// Reads the archive at `path` with `format_mode` as unveq's options give it
// (-1 -M, 0 detection, 1 -m). Throws a failure naming the archive (see
// pack_messages.h) when it cannot be read, is still wrapped in a container, or is damaged: a
// header or table that does not fit the file, a table whose size is no whole
// number of entries, a name too long, or entry data past the end of the file.
OriginalArchive read_original_archive(const std::string& path, int format_mode);
