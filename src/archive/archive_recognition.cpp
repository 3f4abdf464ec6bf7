// Whether a file is a VEQ archive at all, asked before anything is made for
// it (an archive dropped on the program in Explorer gets a folder of its
// own, which a text file or an image must not get).
//
// Detection alone cannot say: it always settles on some generation, and a
// file that is no archive reads as an old-generation one whose table lies
// outside it. So the table is read as the walk would read it: every entry
// must be there, in the file, with a name length the walk accepts. Entry
// data is not looked at; an archive whose data is cut short is still one,
// and its extraction reports what is missing.
#include "archive/archive_reader.h"

namespace {

bool table_reads_whole(FILE* file, const ShapeReading& reading)
{
    if (file_seek(file, reading.layout.table_offset, SEEK_SET) != 0)
        return false;
    TableEntry entry;
    TableError error;
    for (uint32_t index = 0; index < reading.layout.entry_count; ++index) {
        if (!read_table_entry(file, reading.shape, &entry, &error))
            return false;
    }
    return true;
}

} // namespace

// A probe that meets the end of the file leaves a table that cannot be read
// whole either: the entry it looked at lies at the same position or later in
// the extra-byte layout.
bool looks_like_veq_archive(FILE* file, int format_mode)
{
    ShapeReading reading = read_archive_shape(file, format_mode);
    // A container is reported as such by the run itself.
    bool recognised = reading.status == ShapeReading::container ||
                      (reading.status == ShapeReading::read && table_reads_whole(file, reading));
    clearerr(file);
    (void)file_seek(file, 0, SEEK_SET);
    return recognised;
}
