// Positions in an open archive, in 64 bits on every system.
#pragma once

#include <cstdint>
#include <cstdio>

// The current position as its low 32 bits, or 0xFFFFFFFF when the position
// cannot be queried.
uint32_t file_tell32(FILE* file);

// 64-bit seek; origin is SEEK_SET, SEEK_CUR or SEEK_END. Returns 0 on success
// and non-zero on failure; each caller decides whether a failure is fatal.
int file_seek(FILE* file, int64_t offset, int origin);
