// Checked input and fatal errors: see checked_io.h for the contracts.
#include "cli/checked_io.h"

#include <cstdlib>

#include "archive/read_errors.h"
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
    printf("\nError: %s\n", incomplete_input_message(missing_bytes).c_str());
    exit(1);
}

void fatal_error()
{
    perror("\nError");
    exit(1);
}

namespace {

void (*run_cleanup)() = nullptr;

// Registered once with atexit, so that every exit of the run passes here;
// also the way a held closed pipe ends the run (end_if_output_broken).
void clean_up_run()
{
    if (run_cleanup != nullptr)
        run_cleanup();
    // A text written just before the exit may have met a closed pipe; the run
    // without the hold would have ended by that signal, not by this exit.
    platform_release_broken_pipe();
}

} // namespace

void set_run_cleanup(void (*cleanup)())
{
    static bool registered = false;
    if (!registered) {
        atexit(clean_up_run);
        registered = true;
    }
    run_cleanup = cleanup;
}

void end_if_output_broken(int written)
{
    if (written >= 0 || !platform_broken_pipe_held())
        return;
    clean_up_run();
}
