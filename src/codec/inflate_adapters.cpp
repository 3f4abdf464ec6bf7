// Placeholder
#include "codec/inflate_adapters.h"
int inflate_raw(const uint8_t*, uint32_t, uint8_t*, uint32_t) { return -1; }
int inflate_zlib(const uint8_t*, uint32_t, uint8_t*, uint32_t) { return -1; }
