// The build without a fast deflate decoder: zlib decodes every stream (see
// fast_inflate.h).
#include "codec/fast_inflate.h"

bool fast_inflate_built_in()
{
    return false;
}

FastInflater* fast_inflater_make(bool)
{
    return nullptr;
}

void fast_inflater_free(FastInflater*) {}

size_t fast_inflater_bytes()
{
    return 0;
}

int64_t fast_inflate_whole(FastInflater*, const uint8_t*, uint32_t, uint8_t*, uint32_t)
{
    return -1;
}

void fast_inflate_begin(FastInflater*) {}

FastInflateStatus fast_inflate_run(FastInflater*, const uint8_t*, uint32_t, uint32_t* consumed,
                                   uint8_t*, uint32_t, uint32_t* written)
{
    *consumed = 0;
    *written = 0;
    return FastInflateStatus::refused;
}
