// The texts of the reading errors (see read_errors.h).
#include "archive/read_errors.h"

#include <cstdio>

const char* const container_message =
    "you must first decompress this file with an XCompress decompression\n"
    "       tool, or with a script that unwraps the container, and then run unveq\n"
    "       on the unwrapped archive";

std::string incomplete_input_message(uint32_t missing_bytes)
{
    char text[64];
    snprintf(text, sizeof text, "incomplete input file, can't read %u bytes", missing_bytes);
    return text;
}

std::string name_too_long_message(uint32_t name_length)
{
    char text[48];
    snprintf(text, sizeof text, "filename too long (%d)", static_cast<int>(name_length));
    return text;
}

std::string wrong_size_message(int64_t produced, uint32_t size)
{
    char text[80];
    snprintf(text, sizeof text, "wrong compressed output size (%d instead of %d)",
             static_cast<int>(produced), static_cast<int>(size));
    return text;
}
