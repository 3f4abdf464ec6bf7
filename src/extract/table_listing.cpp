// The walk of a run that only lists (see table_walk.h).
//
// Standard output is unbuffered, so that every text appears before the next
// step of the run; a run that only lists takes no step that shows anything
// between two lines, so into a file or a pipe its lines go out together, 64
// KiB at a time: one by one they cost a system call per entry, most of the
// listing's time. On a terminal, where a person reads them as they come,
// each line is written as it is formatted.
#include <cstring>

#include "extract/table_walk.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t batch_size = uint32_t{64} << 10;
constexpr uint32_t table_read_size = uint32_t{1} << 20;

struct ListingBatch {
    char bytes[batch_size];
    uint32_t length = 0;

    // Writes the lines waiting; returns the end of the run when they met a
    // closed pipe.
    EarlyEnd flush()
    {
        if (length == 0)
            return EarlyEnd();
        int written = fwrite(bytes, 1, length, stdout) == length ? static_cast<int>(length) : -1;
        length = 0;
        return end_after_output(written);
    }

    EarlyEnd add(const TableEntry& entry)
    {
        if (batch_size - length < listing_line_capacity) {
            if (EarlyEnd end = flush())
                return end;
        }
        length += format_listing_line(entry, bytes + length);
        return EarlyEnd();
    }
};

} // namespace

EarlyEnd list_entry_table(FILE* file, const ArchiveLayout& layout)
{
    static ListingBatch batch;
    bool line_by_line = platform_output_is_terminal();
    // The table in large reads rather than a few bytes per field.
    static uint8_t table_bytes[table_read_size];
    TableSource source{file, table_bytes, table_read_size};
    TableEntry entry;
    for (uint32_t index = 0; index < layout.entry_count; ++index) {
        TableError error;
        if (!read_table_entry(&source, layout, &entry, &error)) {
            if (EarlyEnd end = batch.flush())
                return end;
            return table_error_end(error);
        }
        if (!entry_is_listed(entry))
            continue;
        if (EarlyEnd end = batch.add(entry))
            return end;
        if (line_by_line) {
            if (EarlyEnd end = batch.flush())
                return end;
        }
    }
    return batch.flush();
}
