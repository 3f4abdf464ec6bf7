// What one veqpack run is asked to do.
#pragma once

#include <string>

#include "archive/archive_writer.h"
#include "archive/decoder_trial.h"
#include "output/worker_count.h"
#include "platform/platform_threads.h"

// The method of an archive's compressed entries. The first three are the
// reader's decoders (archive/decoder_trial.h): an archive of one method
// moves the reader's trial to that index with its first compressed entry and
// keeps it there.
enum class PackMethod {
    lzw = lzw_decoder,
    raw_deflate = raw_decoder,
    zlib_deflate = zlib_decoder,
    stored = decoder_count,
};

// The reader's decoder of a compressed method, and the method of a decoder.
inline int decoder_of(PackMethod method)
{
    return static_cast<int>(method);
}
inline PackMethod method_of(int decoder_index)
{
    return static_cast<PackMethod>(decoder_index);
}

struct PackSettings {
    ArchiveShape shape;
    PackMethod method = PackMethod::raw_deflate;
    int level = 6;            // deflate level, 0 to 9
    unsigned worker_count = 0; // 0: the default, as unveq's
    std::string like_path;    // -L: the archive to follow, or empty
    // -L: how the original's generation is found, as unveq's format_mode:
    // 0 detected, 1 the old generation (-m), -1 the new one (-M).
    int like_format_mode = 0;
    // -L -r: an entry whose file is missing from the folder is dropped;
    // otherwise the rebuild stops there.
    bool drop_missing = false;
    std::string folder;
    std::string target;
};

// The workers a run packs and tries entries with: -j's number, or one per
// processor up to the packer's cap.
inline unsigned workers_of(const PackSettings& settings)
{
    return settings.worker_count != 0 ? settings.worker_count
                                      : default_packing_workers(platform_processor_count());
}

// The method's name in messages and on the command line.
const char* method_name(PackMethod method);
