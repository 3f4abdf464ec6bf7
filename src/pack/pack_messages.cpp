// veqpack's errors (see pack_messages.h).
#include "pack/pack_messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void (*error_cleanup)() = nullptr;

} // namespace

void set_pack_error_cleanup(void (*cleanup)())
{
    error_cleanup = cleanup;
}

void pack_error(const char* format, ...)
{
    if (error_cleanup != nullptr)
        error_cleanup();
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
