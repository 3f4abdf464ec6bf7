// How veqpack ends a run that cannot go on: the message, as unveq words its
// own ("\nError: ..."), on standard output, and status 1. Nothing is left
// behind: the archive is written into a temporary file that an exit removes.
#pragma once

#if defined(__GNUC__)
#define VEQPACK_PRINTF(format_index) __attribute__((format(printf, format_index, format_index + 1)))
#else
#define VEQPACK_PRINTF(format_index)
#endif

[[noreturn]] void pack_error(const char* format, ...) VEQPACK_PRINTF(1);

// Work pack_error does first (the workers stopped and joined, so that none
// is still making a temporary file when their hidden names are removed);
// nullptr for none. pack_error is called on the writer's thread only.
void set_pack_error_cleanup(void (*cleanup)());

// The text of the system's error number.
const char* system_reason(int error_number);
