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

using veq_format::header_size;
using veq_format::trailer_size;

bool read_clues(FILE* file, LayoutClues* clues)
{
    if (fread(clues->header, 1, header_size, file) != header_size)
        return false;
    if (file_seek(file, 0, SEEK_END) != 0)
        return false;
    clues->file_size = file_tell32(file);
    if (file_seek(file, -static_cast<int64_t>(trailer_size), SEEK_END) != 0)
        return false;
    return fread(clues->trailer, 1, trailer_size, file) == trailer_size;
}

bool table_reads_whole(FILE* file, const ArchiveLayout& layout)
{
    if (file_seek(file, layout.table_offset, SEEK_SET) != 0)
        return false;
    TableEntry entry;
    TableError error;
    for (uint32_t index = 0; index < layout.entry_count; ++index) {
        if (!read_table_entry(file, layout, &entry, &error))
            return false;
    }
    return true;
}

} // namespace

bool looks_like_veq_archive(FILE* file)
{
    LayoutClues clues{};
    bool recognised = false;
    if (read_clues(file, &clues)) {
        LayoutChoice choice = choose_layout(clues, settings.format_mode);
        // A container is reported as such by the run itself.
        recognised = choice.is_container;
        if (!recognised) {
            // The walk reads the table through the run settings: they are
            // set as detection would set them, and put back afterwards.
            const RunSettings kept = settings;
            settings.format_mode = choice.old_generation ? 1 : 0;
            settings.big_endian = choice.big_endian ? 1 : 0;
            auto read_length = [file](uint64_t position) {
                uint8_t bytes[4];
                if (file_seek(file, static_cast<int64_t>(position), SEEK_SET) != 0 ||
                    fread(bytes, 1, sizeof bytes, file) != sizeof bytes)
                    return UINT32_MAX;
                return load_table_u32(bytes);
            };
            settings.extra_byte_layout =
                !choice.old_generation && probe_finds_extra_bytes(choice.layout.entry_count,
                                                                  choice.layout.table_offset,
                                                                  read_length);
            recognised = table_reads_whole(file, choice.layout);
            settings = kept;
        }
    }
    clearerr(file);
    (void)file_seek(file, 0, SEEK_SET);
    return recognised;
}
