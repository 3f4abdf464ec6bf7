// Checked input and fatal errors: see checked_io.h for the contracts.
#include "cli/checked_io.h"

#include <cstdlib>

#include "archive/read_errors.h"
#include "platform/platform_console.h"
#include "platform/platform_files.h"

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

namespace {

void (*run_cleanup)() = nullptr;

// The end of the run, in this order however it ends: the run's cleanup
// (workers stopped and joined, what they made ahead taken back), once; then
// the hidden names of temporary files still held are removed, now that no
// worker can make another; then a closed pipe the run held back ends the
// process by its signal, as the failed write would have without the hold (a
// text written just before the end may have met it).
void end_run_in_order()
{
    if (void (*cleanup)() = run_cleanup) {
        run_cleanup = nullptr;
        cleanup();
    }
    platform_remove_hidden_temp_files();
    platform_release_broken_pipe();
}

} // namespace

void end_run(int status)
{
    end_run_in_order();
    exit(status);
}

void report_incomplete_input(uint32_t missing_bytes)
{
    printf("\nError: %s\n", incomplete_input_message(missing_bytes).c_str());
    end_run(1);
}

void fatal_error()
{
    perror("\nError");
    end_run(1);
}

void set_run_cleanup(void (*cleanup)())
{
    // An exit anywhere else still ends the run in the same order.
    static bool registered = false;
    if (!registered) {
        atexit(end_run_in_order);
        registered = true;
    }
    run_cleanup = cleanup;
}

void end_if_output_broken(int written)
{
    if (written >= 0 || !platform_broken_pipe_held())
        return;
    end_run_in_order();
}
