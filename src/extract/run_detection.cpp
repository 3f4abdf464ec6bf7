// Detection as the run shows it: the value read_archive_shape gives, turned
// into the run settings, the old generation's line, and the errors that end
// the run at this point.
#include "archive/read_errors.h"
#include "extract/table_walk.h"

namespace {

// The end of the run at the error the reading met: a short read with the
// incomplete-input message, a failed seek with the system's reason; none
// when it met none.
EarlyEnd end_of(const ShapeReading& reading)
{
    if (reading.status == ShapeReading::incomplete_input)
        return incomplete_input_end(reading.missing_bytes);
    if (reading.status == ShapeReading::system_error)
        return system_error_end(reading.error_number);
    return EarlyEnd();
}

} // namespace

void report_container()
{
    printf("\nError: %s\n", container_message);
}

DetectedLayout detect_layout(FILE* file)
{
    ShapeReading reading = read_archive_shape(file, settings.format_mode);
    DetectedLayout detected{};
    static_cast<ArchiveLayout&>(detected) = reading.layout;
    if (reading.status == ShapeReading::container) {
        report_container();
        return detected;
    }
    if (reading.settled) {
        if (reading.shape.old_generation)
            puts("- set old VEQ format");
        settings.format_mode = reading.shape.old_generation ? 1 : 0;
        if (reading.shape.big_endian)
            settings.big_endian = 1;
        settings.extra_byte_layout = reading.shape.extra_byte_layout ? 1 : 0;
    }
    detected.end = end_of(reading);
    return detected;
}

EarlyEnd probe_entry_layout(FILE* file, uint32_t count)
{
    ShapeReading reading;
    if (probe_extra_byte_layout(file, count, file_tell32(file), settings.big_endian != 0,
                                &reading))
        settings.extra_byte_layout = 1;
    return end_of(reading);
}
