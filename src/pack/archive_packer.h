// Writing an archive from a plan: the entries packed by workers side by
// side and written in table order, the decoder trial a reader will make at
// each entry's turn, the table and the header or trailer, the read back,
// and only then the archive in place of its target. The bytes written do
// not depend on the number of workers.
#pragma once

#include "pack/archive_plan.h"

// Writes, reads back and places the archive of a plan whose limits were
// checked, filling in what was done for each entry. Every failure ends the
// run with its message and leaves the target as it was and nothing beside
// it.
void write_archive(ArchivePlan& plan);

// The folder the archive's temporary file is made in: the target's.
std::string folder_of_target(const std::string& target);
