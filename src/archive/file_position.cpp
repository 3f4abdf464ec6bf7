// Positions in an open archive (see file_position.h).
#include "archive/file_position.h"

#include "platform/platform.h"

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
