// Extraction of one entry: read, decode by trial, write.
#pragma once

#include <cstdio>

#include "archive/archive_reader.h"

// Reads the entry's bytes, unpacks them if compressed and writes the file.
// The name buffer is rewritten in place. The archive is positioned where it
// was at the call on return. Returns only when the file is written.
void extract_entry(FILE* file, char* name, const EntryRecord& record);
