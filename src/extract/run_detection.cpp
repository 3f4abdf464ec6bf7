// Detection as the run shows it: the value read_archive_shape gives, turned
// into the run settings, the old generation's line, and the errors that end
// the run at this point.
#include <cerrno>

#include "archive/read_errors.h"
#include "extract/table_walk.h"

namespace {

// Ends the run with the error the reading met: a short read with the
// incomplete-input message, a failed seek through fatal_error().
void end_on_failure(const ShapeReading& reading)
{
    if (reading.status == ShapeReading::incomplete_input)
        report_incomplete_input(reading.missing_bytes);
    if (reading.status == ShapeReading::system_error) {
        errno = reading.error_number;
        fatal_error();
    }
}

} // namespace

void report_container()
{
    printf("\nError: %s\n", container_message);
}

ArchiveLayout detect_layout(FILE* file)
{
    ShapeReading reading = read_archive_shape(file, settings.format_mode);
    if (reading.status == ShapeReading::container) {
        report_container();
        return reading.layout;
    }
    if (reading.settled) {
        if (reading.shape.old_generation)
            puts("- set old VEQ format");
        settings.format_mode = reading.shape.old_generation ? 1 : 0;
        if (reading.shape.big_endian)
            settings.big_endian = 1;
        settings.extra_byte_layout = reading.shape.extra_byte_layout ? 1 : 0;
    }
    end_on_failure(reading);
    return reading.layout;
}

void probe_entry_layout(FILE* file, uint32_t count)
{
    ShapeReading reading;
    if (probe_extra_byte_layout(file, count, file_tell32(file), settings.big_endian != 0,
                                &reading))
        settings.extra_byte_layout = 1;
    end_on_failure(reading);
}
