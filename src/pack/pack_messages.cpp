// veqpack's errors (see pack_messages.h).
#include "pack/pack_messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform_files.h"

namespace {

void (*error_cleanup)() = nullptr;

} // namespace

void set_pack_error_cleanup(void (*cleanup)())
{
    error_cleanup = cleanup;
}

void pack_error(const char* format, ...)
{
    // In order: the workers stopped and joined, then the hidden names of
    // the temporary files (the archive's, where it has one) removed, so
    // that none is made after the removal; then the message and the exit.
    if (error_cleanup != nullptr)
        error_cleanup();
    platform_remove_hidden_temp_files();
    fputs("\nError: ", stdout);
    va_list arguments;
    va_start(arguments, format);
    vprintf(format, arguments);
    va_end(arguments);
    fputs("\n", stdout);
    fflush(stdout);
    exit(1);
}

const char* system_reason(int error_number)
{
    return strerror(error_number);
}
