// The limits that refuse a plan before anything is written.
#pragma once

#include "pack/archive_plan.h"
#include "pack/pack_messages.h"

// Names the generation cannot hold or unveq would write elsewhere, a file
// that cannot be opened, layouts no reader detects as written (old
// generation big-endian, more than 65535 entries, a name of 260 bytes where
// the layout probe misreads it), an archive past 4 GiB. Returns the first
// the plan meets, or none.
PackError check_plan_limits(const ArchivePlan& plan);
