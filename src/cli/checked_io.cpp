// Checked input and fatal errors: see checked_io.h for the contracts.
#include "cli/checked_io.h"

#include <cstdlib>

#include "platform/platform.h"

RunSettings settings;

void reset_run_settings()
{
    settings = RunSettings{};
}

void read_exact(FILE* file, void* buffer, uint32_t length)
{
    if (length == 0)
        return;
    size_t got = fread(buffer, 1, length, file);
    if (got != length)
        report_incomplete_input(length - static_cast<uint32_t>(got));
}

void report_incomplete_input(uint32_t missing_bytes)
{
    printf("\nError: incomplete input file, can't read %u bytes\n", missing_bytes);
    exit(1);
}

void fatal_error()
{
    perror("\nError");
    exit(1);
}

void grow_buffer(uint8_t** buffer, uint32_t* capacity, uint32_t needed)
{
    // The old contents need not survive, so free first: the allocator never
    // has to hold the old and the new block at once.
    free(*buffer);
    *buffer = static_cast<uint8_t*>(platform_allocate_buffer(needed));
    if (*buffer == nullptr) {
        *capacity = 0;
        fatal_error();
    }
    *capacity = needed;
}

uint32_t file_tell32(FILE* file)
{
    int64_t position = platform_tell64(file);
    if (position < 0)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(position);
}

int file_seek(FILE* file, int64_t offset, int origin)
{
    return platform_seek64(file, offset, origin);
}
