// The read back: the archive just written, read the way unveq reads it
// (its detection, its table walk and its decoders, in the literal trial),
// compared entry by entry with what went in. The error it returns names
// the first entry that does not read back exactly.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/archive_reader.h"
#include "pack/archive_plan.h"
#include "pack/pack_messages.h"

// What was written for one entry.
struct WrittenEntry {
    EntryRecord record;
};

// Reads back the archive open at `archive_fd`, written from `plan` as
// `written` says. Returns the first difference, or none.
PackError read_back(int archive_fd, const ArchivePlan& plan,
                    const std::vector<WrittenEntry>& written);

// The read back of an original copied whole (-L with nothing changed): the
// archive written holds exactly the original's bytes. Returns the error
// when it does not, or none.
PackError read_back_copy(int archive_fd, const ArchivePlan& plan);
