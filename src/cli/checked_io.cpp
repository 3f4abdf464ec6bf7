// Checked input and fatal errors: see checked_io.h for the contracts.
#include "cli/checked_io.h"

#include <cerrno>
#include <cstdlib>

#include "platform/platform_console.h"
#include "platform/platform_files.h"

void read_exact(FILE* file, void* buffer, uint32_t length)
{
    if (length == 0)
        return;
    size_t got = fread(buffer, 1, length, file);
    if (got != length)
        report_incomplete_input(length - static_cast<uint32_t>(got));
}

namespace {

// The end of the run, in this order however it ends: the hidden names of
// temporary files still held are removed, now that no worker can make
// another; then a closed pipe the run held back ends the process by its
// signal, as the failed write would have without the hold (a text written
// just before the end may have met it).
void end_run_in_order()
{
    platform_remove_hidden_temp_files();
    platform_release_broken_pipe();
}

} // namespace

void end_run(int status)
{
    end_run_in_order();
    exit(status);
}

void end_run_early(const EarlyEnd& end)
{
    if (end.kind == EarlyEnd::system_error) {
        errno = end.error_number;
        perror("\nError");
    } else if (!end.text.empty()) {
        printf("\nError: %s\n", end.text.c_str());
    }
    end_run(end.exit_status);
}

void report_incomplete_input(uint32_t missing_bytes)
{
    end_run_early(incomplete_input_end(missing_bytes));
}

void fatal_error()
{
    end_run_early(system_error_end(errno));
}

void end_in_order_at_exit()
{
    static bool registered = false;
    if (!registered) {
        atexit(end_run_in_order);
        registered = true;
    }
}
