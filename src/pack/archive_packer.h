// Writing an archive from a plan: the entries packed by workers side by
// side and written in table order, the decoder trial a reader will make at
// each entry's turn, the table and the header or trailer, the read back,
// and only then the archive in place of its target. The bytes written do
// not depend on the number of workers.
#pragma once

#include "pack/archive_plan.h"
#include "pack/pack_messages.h"

// Writes, reads back and places the archive of a plan whose limits were
// checked, filling in what was done for each entry, and prints the listing
// and the summary as it goes. Returns the failure that stopped it, or none;
// on a failure every worker is joined, nothing of the archive is left
// beside the target, and the target is as it was.
PackError write_archive(ArchivePlan* plan);

// The folder the archive's temporary file is made in: the target's.
std::string folder_of_target(const std::string& target);
