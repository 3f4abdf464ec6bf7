// veqpack's errors (see pack_messages.h).
#include "pack/pack_messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

void fail_pack(PackErrorKind kind, const std::string& subject, const char* format, ...)
{
    PackFailure failure;
    failure.error.kind = kind;
    failure.error.subject = subject;
    va_list arguments;
    va_start(arguments, format);
    va_list counting;
    va_copy(counting, arguments);
    int length = vsnprintf(nullptr, 0, format, counting);
    va_end(counting);
    if (length > 0) {
        std::vector<char> text(static_cast<size_t>(length) + 1);
        vsnprintf(text.data(), text.size(), format, arguments);
        failure.error.message.assign(text.data(), static_cast<size_t>(length));
    }
    va_end(arguments);
    throw failure;
}

const char* system_reason(int error_number)
{
    return strerror(error_number);
}

PackError out_of_memory_error()
{
    PackError error;
    error.kind = PackErrorKind::out_of_memory;
    error.message = "out of memory";
    return error;
}

void fail_on(const PackError& error)
{
    if (error.failed())
        throw PackFailure{error};
}

void fail_out_of_memory()
{
    throw PackFailure{out_of_memory_error()};
}
