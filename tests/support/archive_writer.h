// Test-side VEQ archive writer: builds archives field by field, for every
// generation, byte order and entry layout, including deliberately broken
// ones. Not part of the tool.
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
};

struct ArchiveOptions {
    Generation generation = Generation::New;
    bool big_endian = false;
    bool extra_byte_layout = false;     // new generation: one marker byte per entry
    uint32_t old_name_field = 128;      // old generation: 128 (wide) or 16 (short)
    uint32_t header_word = 1;           // new generation: first header word
    std::optional<uint32_t> count_override;        // new generation header
    std::optional<uint32_t> table_offset_override; // new generation header
};

// Builds the whole archive in memory.
std::string build_archive(const std::vector<WriterEntry>& entries, const ArchiveOptions& options = {});

// Makes an entry of `content` packed as asked, with the record's sizes and
// flag filled in.
WriterEntry make_entry(const std::string& name, const std::string& content,
                       Packing packing = Packing::Stored);

// Packs `content` the way make_entry does.
std::string pack(const std::string& content, Packing packing);

// The scrambled form of a name, as the table stores it.
std::string scramble_name(const std::string& name, Generation generation);

} // namespace veqtest
