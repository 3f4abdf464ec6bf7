// -L: a plan that follows an original archive (see like_archive.cpp).
#pragma once

#include "pack/archive_plan.h"

// Reads the original archive named by settings.like_path and plans the new
// one after it, taking the files from settings.folder. Ends the run with a
// message when the original cannot be read.
ArchivePlan plan_like_archive(const PackSettings& settings);
