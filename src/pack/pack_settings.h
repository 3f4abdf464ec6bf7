// What one veqpack run is asked to do.
#pragma once

#include <string>

#include "archive/archive_writer.h"

// The method of an archive's compressed entries. The first three are also
// the reader's decoder indexes: an archive of one method moves the reader's
// trial to that index with its first compressed entry and keeps it there.
enum class PackMethod { lzw = 0, raw_deflate = 1, zlib_deflate = 2, stored = 3 };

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

// The method's name in messages and on the command line.
const char* method_name(PackMethod method);
