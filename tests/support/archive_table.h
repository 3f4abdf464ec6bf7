// Test-side reader of a VEQ archive's table, for tests that compare two
// archives entry by entry (a rebuilt archive against its original). It reads
// the shape it is told, the one the test built the original with; telling
// the shape is the tool's job and is tested there. Every field is bounds
// checked: a table or data that does not fit the file throws.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive_writer.h"

namespace veqtest {

struct TableEntry {
    std::string name_field; // the name as stored: scrambled, an old field with its padding
    std::string name;       // descrambled, up to the first NUL
    uint32_t offset = 0;
    uint32_t packed_size = 0;
    uint32_t size = 0;
    uint8_t compressed = 0;
    uint8_t marker = 0;  // extra-byte layout only
    std::string tail;    // the uninterpreted bytes after the record (and marker)
    std::string packed;  // the bytes the entry holds: packed size of them when
                         // compressed, size when stored
};

struct ArchiveTable {
    std::string header;  // new generation: the 12 header bytes; old: the trailer's 8
    std::vector<TableEntry> entries;
};

class TableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The table of `archive`, read as the shape `shape` says (generation, byte
// order, layout, name field; its overrides are ignored). Throws TableError.
ArchiveTable read_table(const std::string& archive, const ArchiveOptions& shape);

} // namespace veqtest
