// The random originals (see random_original.h).
#include "random_original.h"

#include <algorithm>

namespace veqtest {
namespace {

struct Shape {
    const char* label;
    ArchiveOptions options;
    bool needs_old_option; // short names leave nothing for detection to see
};

// Old-generation archives are read little-endian whatever their records
// hold (the byte order comes from the entry count, which the trailer's
// little-endian words give), so big-endian ones exist only in the new
// generation.
const Shape shapes[] = {
    {"new", archive_options(Generation::New, false, false), false},
    {"new extra-byte", archive_options(Generation::New, false, true), false},
    {"new big-endian", archive_options(Generation::New, true, false), false},
    {"new big-endian extra-byte", archive_options(Generation::New, true, true), false},
    {"old 128-byte names", archive_options(Generation::Old, false, false), false},
    {"old 16-byte names", archive_options(Generation::Old, false, false, 16), true},
};

const Packing decoder_order[] = {Packing::Lzw, Packing::RawDeflate, Packing::ZlibDeflate};

std::string random_bytes(Random& random, size_t count)
{
    std::string bytes(count, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random.below(256));
    return bytes;
}

std::string table_spelling(const std::string& path, Random& random)
{
    std::string name = path;
    if (random.chance(80))
        std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

// The layout probe reads the second entry's name length one byte early in
// the extra-byte layout and needs a large number there, or, big-endian, a
// large word further on, inside the second name: a name of 24 bytes or more
// gives both.
std::string long_path(Random& random)
{
    static const char* const files[] = {"a.txt", "b.bin", "c.lua"};
    return std::string("textures/environment/") + random.pick(files);
}

// The packing of the next entry that extraction decodes: stored, or the
// decoder the trial is at or one after it. An empty entry decodes with
// any decoder the trial is at, so it never moves it.
Packing next_packing(Random& random, size_t& decoder, bool empty)
{
    if (random.chance(35))
        return Packing::Stored;
    if (!empty && decoder < 2 && random.chance(30))
        decoder += 1 + random.below(static_cast<uint32_t>(2 - decoder));
    return decoder_order[decoder];
}

WriterEntry marked_entry(Random& random, const std::string& name, const std::string& content)
{
    const Packing any[] = {Packing::Stored, Packing::Lzw, Packing::RawDeflate,
                           Packing::ZlibDeflate};
    WriterEntry entry = make_entry(name, content, random.pick(any));
    if (entry.compressed != 0 && random.chance(30))
        entry.data = random_bytes(random, entry.data.size()); // never decoded: anything goes
    entry.marker = static_cast<uint8_t>(1 + random.below(255));
    return entry;
}

// A copy of entry `index` under a new name right after it, the two sharing
// one copy of the bytes: the copy points back at the entry's, or the entry
// points ahead at the copy's.
void share_data(RandomOriginal& original, size_t index, const std::string& name, Random& random)
{
    WriterEntry copy = original.entries[index];
    copy.name = name;
    copy.gap_before.clear();
    if (random.chance(50)) {
        copy.data.clear();
        copy.data_of = index;
    } else {
        original.entries[index].data.clear();
        original.entries[index].data_of = index + 1;
    }
    original.entries.insert(original.entries.begin() + index + 1, copy);
    original.contents.insert(original.contents.begin() + index + 1, original.contents[index]);
}

void set_free_bytes(RandomOriginal& original, Random& random)
{
    bool gaps = random.chance(20);
    bool tails = random.chance(25);
    size_t tail_width = original.archive.shape.generation == Generation::New ? 8 : 3;
    for (WriterEntry& entry : original.entries) {
        if (gaps && random.chance(30))
            entry.gap_before = random_bytes(random, 1 + random.below(12));
        if (tails && random.chance(50))
            entry.table_tail = random_bytes(random, tail_width);
    }
    if (original.archive.shape.generation == Generation::New && !original.archive.shape.big_endian)
        original.archive.shape.header_word = random.chance(70) ? 1 : 2 + random.below(30);
}

} // namespace

std::string random_content(Random& random)
{
    uint32_t kind = random.below(100);
    size_t size;
    if (kind < 8)
        size = 0;
    else if (kind < 25)
        size = 1 + random.below(8);
    else if (kind < 94)
        size = 20 + random.below(3000);
    else
        size = 60000 + random.below(80000);
    if (random.chance(30))
        return random_bytes(random, size);
    static const char* const words[] = {"local ", "end\n", "texture ", "0.25 ", "function ",
                                        "mesh ", "-- ", "level "};
    std::string text;
    while (text.size() < size)
        text += random.pick(words);
    text.resize(size);
    return text;
}

std::string random_path(Random& random)
{
    static const char* const folders[] = {"data", "tex", "snd", "lvl", "ui"};
    static const char* const files[] = {"a.txt", "b.bin", "c.lua", "d.dds",
                                        "e.ogg", "f.cfg", "g.txt", "h.dat"};
    std::string path;
    for (uint32_t depth = random.below(3); depth > 0; --depth)
        path += std::string(random.pick(folders)) + "/";
    return path + random.pick(files);
}

std::string written_path(const WriterEntry& entry, const ArchiveOptions& shape)
{
    if (shape.extra_byte_layout && entry.marker != 0)
        return "";
    if (entry.name.empty() && entry.size == 0 && entry.packed_size == 0)
        return "";
    std::string path = entry.name;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

Tree extracted_tree(const RandomOriginal& original)
{
    Tree tree;
    for (size_t index = 0; index < original.entries.size(); ++index) {
        std::string path = written_path(original.entries[index], original.archive.shape);
        if (!path.empty())
            tree[path] = original.contents[index];
    }
    return tree;
}

RandomOriginal make_random_original(uint64_t seed)
{
    Random random(seed);
    const Shape& shape = random.pick(shapes);
    RandomOriginal original;
    original.archive.shape = shape.options;
    if (shape.needs_old_option)
        original.archive.read_options = {"-m"};

    std::vector<std::string> paths_so_far;
    size_t count = (shape.options.extra_byte_layout ? 3 : 2) + random.below(8);
    size_t decoder = 0;
    for (size_t index = 0; index < count; ++index) {
        std::string path = random_path(random);
        if (index == 1 && shape.options.extra_byte_layout)
            path = long_path(random);
        else if (!paths_so_far.empty() && random.chance(15))
            path = paths_so_far[random.below(static_cast<uint32_t>(paths_so_far.size()))];
        std::string name = table_spelling(path, random);
        std::string content = random_content(random);

        WriterEntry entry;
        if (index != 1 && random.chance(5)) {
            content.clear(); // the completely empty entry: no name, no bytes
        } else if (shape.options.extra_byte_layout && random.chance(20)) {
            entry = marked_entry(random, name, content);
        } else {
            entry = make_entry(name, content, next_packing(random, decoder, content.empty()));
            paths_so_far.push_back(path);
        }
        original.entries.push_back(entry);
        original.contents.push_back(content);
    }
    if (random.chance(15)) {
        size_t index = 1 + random.below(static_cast<uint32_t>(count - 1));
        if (!written_path(original.entries[index], original.archive.shape).empty())
            share_data(original, index, table_spelling(random_path(random), random), random);
    }
    set_free_bytes(original, random);

    original.archive.bytes = build_archive(original.entries, original.archive.shape);
    original.title = "seed " + std::to_string(seed) + ": " + shape.label + ", " +
                     std::to_string(original.entries.size()) + " entries";
    return original;
}

} // namespace veqtest
