// Placeholder
#include "output/output_file.h"
void write_output_file(char*, const uint8_t*, uint32_t) {}
