// Placeholder
#include "archive/archive_reader.h"
uint32_t parse_archive(FILE*) { return 0; }
