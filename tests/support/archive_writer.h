// Test-side VEQ archive writer: builds archives field by field, for every
// generation, byte order and entry layout, including deliberately broken
// ones. Not part of the tool.
//
// What it writes:
// - New generation: the 12-byte header (header word, entry count, table
//   offset), the entries' data back to back from offset 12, then the table:
//   per entry a u32 name length, the scrambled name, the 13-byte record, the
//   marker byte in the extra-byte layout, and 8 zero bytes.
// - Old generation: the entries' data back to back from offset 0, the table
//   of fixed-size entries (name field of 128 or 16 bytes, record, 3 zero
//   bytes), then two little-endian trailer words A and B. Wide names: A is the
//   table size and B the float 1.0 (00 00 80 3F), the sign the reader looks
//   for. Short names: A is 0 and B the table size plus the 4 bytes of A, since
//   the reader takes the table to end 4 bytes before the end of the file; it
//   drops the remainder of B / 32, so the count comes out right.
// Big-endian archives have every u32 big-endian except the old trailer
// words, which the reader always takes little-endian.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veqtest {

enum class Generation { New, Old };
enum class Packing { Stored, Lzw, RawDeflate, ZlibDeflate };

// One entry as it goes into the table. `name` is the plain (descrambled)
// name; the writer scrambles it. `data` is what is stored in the archive for
// the entry (already packed for compressed entries).
struct WriterEntry {
    std::string name;
    std::string data;
    uint32_t size = 0;        // record: unpacked size
    uint32_t packed_size = 0; // record: packed size
    uint8_t compressed = 0;   // record: compressed flag
    uint8_t marker = 0;       // extra-byte layout only
    // Overrides for hostile archives: written instead of the true values.
    std::optional<uint32_t> offset_override;
    std::optional<uint32_t> name_length_override; // new generation only
    // Free bytes the format leaves to the writer: bytes laid down just before
    // the entry's data (a gap a reader never looks at), and the uninterpreted
    // bytes after the record (8 in the new generation, 3 in the old one;
    // zeros unless given, cut or padded with zeros to their width).
    std::string gap_before;
    std::optional<std::string> table_tail;
    // The record points at the data of the entry of this index instead (its
    // own `data` is still laid down): entries that share their bytes, and,
    // pointing at a later entry, data out of table order.
    std::optional<size_t> data_of;
};

struct ArchiveOptions {
    Generation generation = Generation::New;
    bool big_endian = false;
    bool extra_byte_layout = false;     // new generation: one marker byte per entry
    uint32_t old_name_field = 128;      // old generation: 128 (wide) or 16 (short); longer
                                        // names are cut to the field
    uint32_t header_word = 1;           // new generation: first header word
    std::optional<uint32_t> count_override;        // new generation header
    std::optional<uint32_t> table_offset_override; // new generation header
    std::optional<uint32_t> trailer_a_override;    // old generation trailer word A
    std::optional<uint32_t> trailer_b_override;    // old generation trailer word B
};

// The options for one archive shape; the header and trailer overrides stay unset.
ArchiveOptions archive_options(Generation generation, bool big_endian, bool extra_byte_layout,
                               uint32_t old_name_field = 128);

// Builds the whole archive in memory.
std::string build_archive(const std::vector<WriterEntry>& entries,
                          const ArchiveOptions& options = {});

// Makes an entry of `content` packed as asked, with the record's sizes and
// flag filled in.
WriterEntry make_entry(const std::string& name, const std::string& content,
                       Packing packing = Packing::Stored);

// Packs `content` the way make_entry does: stored as is, LZW through the
// test-side encoder, raw deflate or zlib-wrapped deflate through zlib itself.
std::string pack(const std::string& content, Packing packing);

// The scrambled form of a name, as the table stores it (without the padding
// of an old-generation name field).
std::string scramble_name(const std::string& name, Generation generation);

// The four bytes of a u32, little-endian unless asked otherwise: for fixtures
// built byte by byte.
std::string u32_bytes(uint32_t value, bool big_endian = false);

// Where the first entry's data starts: after the header in the new
// generation, at the start of the file in the old one.
uint32_t first_data_offset(Generation generation);

} // namespace veqtest
