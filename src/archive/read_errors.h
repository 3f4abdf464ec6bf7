// The texts of the errors that end a read of an archive, as unveq prints
// them after "\nError: ". The reader returns them as values; the programs
// print them, each in its one place.
#pragma once

#include <cstdint>
#include <string>

// The archive still wrapped in its container: nothing of it can be read.
extern const char* const container_message;

// "incomplete input file, can't read N bytes"
std::string incomplete_input_message(uint32_t missing_bytes);

// "filename too long (N)", N the length word read as a signed number.
std::string name_too_long_message(uint32_t name_length);

// "wrong compressed output size (P instead of S)": no decoder produced the
// record's size; P is the last attempt's count (-1 when it did not end).
std::string wrong_size_message(int64_t produced, uint32_t size);
