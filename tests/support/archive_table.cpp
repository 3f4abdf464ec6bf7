// Test-side table reader (see archive_table.h).
#include "archive_table.h"

namespace veqtest {
namespace {

// Three 32-bit words: the header word, the entry count and the table's offset.
constexpr size_t new_header_size = 12;
// Offset, packed size and size at four bytes each, then the one-byte compressed flag.
constexpr size_t record_size = 13;
constexpr size_t trailer_size = 8;

// A cursor over the archive that refuses to read past its end.
class Reader {
public:
    // The reader keeps a reference to the archive's bytes, so the string must outlive it.
    Reader(const std::string& bytes, bool big_endian) : bytes_(bytes), big_endian_(big_endian) {}

    void seek(uint64_t position)
    {
        // A position equal to the size is allowed: an empty table may start right at the end of
        // the file.
        if (position > bytes_.size())
            throw TableError("position " + std::to_string(position) + " past the end");
        position_ = position;
    }

    std::string take(uint64_t count)
    {
        // position_ stays at or below the size, so this subtraction cannot wrap, while adding a
        // huge count to the position could.
        if (count > bytes_.size() - position_)
            throw TableError("cannot read " + std::to_string(count) + " bytes at " +
                             std::to_string(position_));
        std::string part = bytes_.substr(position_, count);
        position_ += count;
        return part;
    }

    uint32_t u32() { return u32_of(take(4), big_endian_); }
    uint8_t u8() { return static_cast<uint8_t>(take(1)[0]); }

    static uint32_t u32_of(const std::string& four, bool big_endian)
    {
        uint32_t value = 0;
        for (int index = 0; index < 4; ++index) {
            // The most significant byte goes in first. Bytes 01 02 03 04 give 0x01020304 as
            // big-endian and, taken from the last back, 0x04030201 as little-endian.
            int at = big_endian ? index : 3 - index;
            value = (value << 8) | static_cast<uint8_t>(four[at]);
        }
        return value;
    }

private:
    const std::string& bytes_;
    bool big_endian_;
    uint64_t position_ = 0;
};

std::string descramble(const std::string& field, Generation generation)
{
    // Scrambling is an XOR with a key stream, so it undoes itself.
    std::string plain = scramble_name(field, generation);
    // A name that fills its whole field has no NUL; find then returns npos and substr keeps
    // everything.
    return plain.substr(0, plain.find('\0'));
}

void read_record_and_data(Reader& reader, const std::string& archive, TableEntry& entry)
{
    entry.offset = reader.u32();
    entry.packed_size = reader.u32();
    entry.size = reader.u32();
    entry.compressed = reader.u8();
    // A stored entry holds as many bytes as its size says; its packed size is not looked at.
    uint64_t held = entry.compressed != 0 ? entry.packed_size : entry.size;
    // The offset is checked first so that the subtraction cannot wrap. In a file of 100 bytes,
    // offset 90 with 20 bytes held fails because only 10 remain.
    if (entry.offset > archive.size() || held > archive.size() - entry.offset)
        throw TableError("the data of " + entry.name + " lies past the end");
    entry.packed = archive.substr(entry.offset, held);
}

ArchiveTable read_new_generation(const std::string& archive, const ArchiveOptions& shape)
{
    Reader reader(archive, shape.big_endian);
    ArchiveTable table;
    table.header = reader.take(new_header_size);
    // Taking the header moved the cursor past it, so go back to read its words one by one.
    reader.seek(0);
    reader.u32(); // header word
    uint32_t count = reader.u32();
    reader.seek(reader.u32());
    // A count larger than the table ends in a TableError once the reads run out of file.
    for (uint32_t index = 0; index < count; ++index) {
        TableEntry entry;
        entry.name_field = reader.take(reader.u32());
        entry.name = descramble(entry.name_field, Generation::New);
        read_record_and_data(reader, archive, entry);
        if (shape.extra_byte_layout)
            entry.marker = reader.u8();
        entry.tail = reader.take(8);
        table.entries.push_back(entry);
    }
    return table;
}

ArchiveTable read_old_generation(const std::string& archive, const ArchiveOptions& shape)
{
    if (archive.size() < trailer_size)
        throw TableError("no room for the trailer");
    ArchiveTable table;
    table.header = archive.substr(archive.size() - trailer_size);
    // The trailer words are little-endian in either byte order.
    uint32_t word_a = Reader::u32_of(table.header.substr(0, 4), false);
    uint32_t word_b = Reader::u32_of(table.header.substr(4), false);
    // With 16-byte names the second trailer word gives the size, and that size also covers the
    // first word. For two entries it is 2 * 32 + 4 = 68, counted back from four bytes before the
    // end.
    bool wide_names = shape.old_name_field != 16;
    uint64_t table_size = wide_names ? word_a : word_b;
    uint64_t table_end = archive.size() - (wide_names ? trailer_size : 4);
    if (table_size > table_end)
        throw TableError("the table would start before the file");
    uint64_t stride = shape.old_name_field + record_size + 3;
    Reader reader(archive, shape.big_endian);
    reader.seek(table_end - table_size);
    // The division drops the four extra bytes of the 16-byte form: 68 / 32 is 2.
    for (uint64_t index = 0; index < table_size / stride; ++index) {
        TableEntry entry;
        entry.name_field = reader.take(shape.old_name_field);
        entry.name = descramble(entry.name_field, Generation::Old);
        read_record_and_data(reader, archive, entry);
        entry.tail = reader.take(3);
        table.entries.push_back(entry);
    }
    return table;
}

} // namespace

ArchiveTable read_table(const std::string& archive, const ArchiveOptions& shape)
{
    if (shape.generation == Generation::New)
        return read_new_generation(archive, shape);
    return read_old_generation(archive, shape);
}

} // namespace veqtest
