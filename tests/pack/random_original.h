// Random archives as people have them, for the rebuild's differential test:
// every generation, byte order and entry layout; stored, LZW, raw deflate and
// zlib-wrapped deflate entries in one archive, in the order unveq's decoder
// trial can follow (it only moves forward: LZW entries first, then raw
// deflate, then zlib); marked entries of any method, empty entries, the
// completely empty entry, names repeated (also spelled with the other
// separator), free bytes set (gaps before data, uninterpreted table bytes,
// the header word) and data shared by two entries, one of them pointing
// ahead of its place in the table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "like_rebuild.h"
#include "pack_tree.h"
#include "split_mix_random.h"

namespace veqtest {

struct RandomOriginal {
    std::string title;                 // the seed and the shape, for failure messages
    LikeOriginal archive;
    std::vector<WriterEntry> entries;
    std::vector<std::string> contents; // per entry: its unpacked bytes
};

// The original of `seed`; the same seed always gives the same archive.
RandomOriginal make_random_original(uint64_t seed);

// Content of a random size class: empty, tiny, small or (now and then) about
// 100 KB, text or noise.
std::string random_content(Random& random);

// A file name from the generators' pool: lowercase folders without a dot and
// files with one, so that no file stands where another name needs a folder
// and no two differ only by case; "/" between folders. At most 16 bytes.
std::string random_path(Random& random);

// Where unveq writes an entry ("/" between folders), or "" for an entry it
// never writes: a marked one, the completely empty one.
std::string written_path(const WriterEntry& entry, const ArchiveOptions& shape);

// What `unveq -d` makes of the entries: the later of two entries of one path
// wins.
Tree extracted_tree(const RandomOriginal& original);

} // namespace veqtest
