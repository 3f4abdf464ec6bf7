// -L: rebuilding an archive like its original.
#include "pack/like_archive.h"

#include "pack/pack_messages.h"

ArchivePlan plan_like_archive(const PackSettings& settings)
{
    (void)settings;
    pack_error("-L is not built yet");
}
