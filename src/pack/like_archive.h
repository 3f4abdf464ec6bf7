// -L: a plan that follows an original archive (see like_archive.cpp).
#pragma once

#include "pack/archive_plan.h"
#include "pack/pack_messages.h"

// Reads the original archive named by settings.like_path and plans the new
// one after it into *plan, taking the files from settings.folder, and
// prints the lines of the walk and of what it removes. Returns the failure
// that stopped it (the original cannot be read or followed, a file of the
// folder cannot be read), or none; the work it started beside the planning
// (the trial's workers, the copy made ahead) has ended by then.
PackError plan_like_archive(const PackSettings& settings, ArchivePlan* plan);
