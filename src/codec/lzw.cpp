// Placeholder
#include "codec/lzw.h"
uint32_t lzw_decode(uint8_t*, uint32_t, const uint8_t*, uint32_t) { return 0; }
