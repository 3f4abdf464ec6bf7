// The VEQ format's fixed numbers, for the reader and the writer alike.
//
// New generation: a 12-byte header (header word, entry count, table
// offset), then, wherever the header says, a table of entries: a u32 name
// length, the scrambled name, the 13-byte entry record, one marker byte in
// the extra-byte layout, and 8 bytes no reader interprets.
//
// Old generation: no header; a table of fixed-size entries (a name field of
// 128 or 16 bytes, the record, 3 uninterpreted bytes) found through the last
// 8 bytes of the file, two words A and B that are little-endian whatever the
// archive's byte order. With wide names A is the table's size and B the
// float 1.0; with short names A is 0 and B the table's size, the table then
// taken to end 4 bytes before the end of the file.
#pragma once

#include <cstdint>

namespace veq_format {

constexpr uint32_t header_size = 12;
constexpr uint32_t trailer_size = 8;

// Last word of a wide-name old-generation archive: the float 1.0.
constexpr uint32_t old_generation_sign = 0x3F800000u;

// Old generation: name field widths and the 16 bytes that follow the name
// (the 13-byte entry record and 3 uninterpreted bytes).
constexpr uint32_t wide_name_field = 128;
constexpr uint32_t short_name_field = 16;
constexpr uint32_t old_entry_tail = 16;

// Every entry ends with bytes the reader skips: 8 in the new generation,
// 3 in the old one.
constexpr uint32_t new_entry_skip = 8;
constexpr uint32_t old_entry_skip = 3;

// Both generations scramble names with XOR: the old one with a constant, the
// new one with a key that grows by the same constant per byte, wrapping at
// 256 (00, 3A, 74, AE, E8, 22, ...).
constexpr uint8_t scramble_step = 0x3A;

// Offsets and sizes are u32: a whole archive stays below 4 GiB.
constexpr uint64_t max_archive_size = 0xFFFFFFFFu;

// No archive holds more than 65535 entries: a larger count is a big-endian
// one read little-endian.
constexpr uint32_t max_little_endian_count = 0xFFFFu;

} // namespace veq_format
