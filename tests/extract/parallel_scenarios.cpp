// The scenario generator (see parallel_scenarios.h).
#include "parallel_scenarios.h"

#include <cstring>

#include "archive_writer.h"
#include "split_mix_random.h"
#include "output/output_path.h"

namespace veqtest {
namespace {

// The packings of an archive: one for all, a mix, or a change of decoder at
// some point (to deflate late, or back to LZW after deflate, which no trial
// can follow).
enum class Plan { Stored, Lzw, Raw, Zlib, Mixed, LzwThenRawLate, LzwThenZlibLate, RawThenLzw, MostlyStored };

const char* plan_name(Plan plan)
{
    switch (plan) {
    case Plan::Stored: return "stored";
    case Plan::Lzw: return "lzw";
    case Plan::Raw: return "raw";
    case Plan::Zlib: return "zlib";
    case Plan::Mixed: return "mixed";
    case Plan::LzwThenRawLate: return "lzw-then-raw-late";
    case Plan::LzwThenZlibLate: return "lzw-then-zlib-late";
    case Plan::RawThenLzw: return "raw-then-lzw";
    case Plan::MostlyStored: return "mostly-stored";
    }
    return "?";
}

Packing packing_for(Plan plan, size_t index, size_t count, Random& random)
{
    const Packing all[] = {Packing::Stored, Packing::Lzw, Packing::RawDeflate,
                           Packing::ZlibDeflate};
    bool late = index + 3 >= count;
    switch (plan) {
    case Plan::Stored: return Packing::Stored;
    case Plan::Lzw: return Packing::Lzw;
    case Plan::Raw: return Packing::RawDeflate;
    case Plan::Zlib: return Packing::ZlibDeflate;
    case Plan::Mixed: return random.pick(all);
    case Plan::LzwThenRawLate: return late ? Packing::RawDeflate : Packing::Lzw;
    case Plan::LzwThenZlibLate: return late ? Packing::ZlibDeflate : Packing::Lzw;
    case Plan::RawThenLzw: return index * 2 < count ? Packing::RawDeflate : Packing::Lzw;
    case Plan::MostlyStored: return random.chance(80) ? Packing::Stored : random.pick(all);
    }
    return Packing::Stored;
}

// Text compresses, as real entries do; random bytes do not, and make LZW
// and deflate streams of another shape.
std::string make_content(Random& random, bool large)
{
    uint32_t size;
    uint32_t kind = random.below(100);
    if (large)
        size = 50000 + random.below(350000);
    else if (kind < 5)
        size = 0;
    else if (kind < 15)
        size = 1 + random.below(16); // tiny streams: where LZW ties with deflate
    else
        size = 17 + random.below(4000);
    std::string content(size, '\0');
    if (random.chance(70)) {
        static const char* const words[] = {"alpha ", "beta ", "gamma\n", "delta ", "texture ",
                                            "mesh ", "0123456789 "};
        size_t at = 0;
        while (at < size) {
            const char* word = words[random.below(7)];
            for (size_t index = 0; word[index] != '\0' && at < size; ++index)
                content[at++] = word[index];
        }
    } else {
        for (char& byte : content)
            byte = static_cast<char>(random.below(256));
    }
    return content;
}

// Names from a small pool of segments, so that they meet after rewriting:
// "d\f.txt" and "d/f.txt" are one file, "d" a file where "d\x" needs a
// folder, ".." and drive prefixes are made safe, "D" and "d" differ only by
// case, "L", "M" and "t" are where the fixtures put links, and a last
// segment "..", "." or nothing names a folder.
std::string make_name(Random& random)
{
    static const char* const folders[] = {"d", "D", "sub", "sub dir", "x.y", "..", "a",
                                          "deep", "L", "M", "t", ".", "x..dds"};
    static const char* const files[] = {"f.txt", "F.TXT", "g.bin", "d", "a", "h.dat", "sub",
                                        "e", "L", "t", "x..dds"};
    static const char* const folder_names[] = {"..", ".", ""};
    static const char* const separators[] = {"\\", "/"};
    static const char* const prefixes[] = {"", "", "", "", "", "", "\\", "C:", "..\\", "./"};
    std::string name = random.pick(prefixes);
    uint32_t depth = random.below(4);
    for (uint32_t level = 0; level < depth; ++level) {
        name += random.pick(folders);
        name += random.pick(separators);
    }
    if (depth > 0 && random.chance(6))
        return name + random.pick(folder_names);
    return name + random.pick(files);
}

// Many entries in nested folders, as game archives hold them: enough to
// keep every worker busy, with a few names meeting.
std::string make_nested_name(Random& random, size_t index)
{
    static const char* const top[] = {"models", "textures", "sound"};
    std::string name = random.pick(top);
    name += "\\l" + std::to_string(index / 40) + "\\m" + std::to_string(index / 9 % 5) + "\\";
    if (random.chance(3))
        return name + "f0.txt"; // one name again
    return name + "f" + std::to_string(index) + ".txt";
}

// What ends the run, and where.
enum class Failure { None, BadData, PastEnd, SizeOff, LongName, CutTable, EmptyName };

const char* failure_name(Failure failure)
{
    switch (failure) {
    case Failure::None: return "none";
    case Failure::BadData: return "bad-data";
    case Failure::PastEnd: return "past-end";
    case Failure::SizeOff: return "size-off";
    case Failure::LongName: return "long-name";
    case Failure::CutTable: return "cut-table";
    case Failure::EmptyName: return "empty-name";
    }
    return "?";
}

void break_entry(WriterEntry* entry, Failure failure, Random& random)
{
    switch (failure) {
    case Failure::BadData:
        entry->compressed = 1;
        entry->data.assign(1 + random.below(300), '\0');
        for (char& byte : entry->data)
            byte = static_cast<char>(random.below(256));
        entry->packed_size = static_cast<uint32_t>(entry->data.size());
        entry->size = 1 + random.below(5000);
        break;
    case Failure::PastEnd:
        entry->offset_override = 0x7FFFFF00u;
        break;
    case Failure::SizeOff:
        entry->compressed = 1;
        entry->size += 1;
        break;
    case Failure::LongName:
        entry->name_length_override = 261 + random.below(100);
        break;
    case Failure::EmptyName:
        entry->name.clear();
        break;
    case Failure::None:
    case Failure::CutTable:
        break;
    }
}

std::string rewritten(const std::string& name)
{
    char path[output_path_capacity];
    int start = rewrite_output_name(name.c_str(), path);
    return std::string(path + start);
}

std::string make_input(Random& random)
{
    static const char* const answers[] = {"y", "n", "a", "Y", "", "yes", "A", "no", "y"};
    std::string input;
    uint32_t count = random.below(5);
    for (uint32_t answer = 0; answer < count; ++answer) {
        if (answer > 0)
            input += "\n";
        input += random.pick(answers);
    }
    if (count > 0 && random.chance(80))
        input += "\n";
    return input;
}

} // namespace

ParallelScenario make_parallel_scenario(uint64_t seed, bool posix_obstacles)
{
    Random random(seed);
    ParallelScenario scenario;

    ArchiveOptions options;
    options.generation = random.chance(70) ? Generation::New : Generation::Old;
    if (options.generation == Generation::New) {
        options.big_endian = random.chance(20);
        options.extra_byte_layout = random.chance(30);
    } else {
        options.old_name_field = random.chance(50) ? 128 : 16;
        scenario.options = {"-m"};
    }

    const Plan plans[] = {Plan::Stored, Plan::Lzw, Plan::Raw, Plan::Zlib, Plan::Mixed,
                          Plan::LzwThenRawLate, Plan::LzwThenZlibLate, Plan::RawThenLzw,
                          Plan::MostlyStored};
    Plan plan = random.pick(plans);
    bool nested = random.chance(15);
    bool large = !nested && random.chance(10);
    size_t count = nested ? 120 + random.below(300) : random.below(40);

    std::vector<WriterEntry> entries;
    for (size_t index = 0; index < count; ++index) {
        if (random.chance(4)) {
            entries.push_back(make_entry("", "")); // counted, never listed
            continue;
        }
        std::string name = nested ? make_nested_name(random, index) : make_name(random);
        std::string content = make_content(random, large && random.chance(30));
        WriterEntry entry = make_entry(name, content, packing_for(plan, index, count, random));
        if (options.extra_byte_layout && random.chance(15))
            entry.marker = static_cast<uint8_t>(1 + random.below(255));
        entries.push_back(entry);
    }

    const Failure failures[] = {Failure::BadData, Failure::PastEnd, Failure::SizeOff,
                                Failure::LongName, Failure::CutTable, Failure::EmptyName};
    Failure failure = random.chance(40) ? random.pick(failures) : Failure::None;
    if (options.generation == Generation::Old &&
        (failure == Failure::LongName || failure == Failure::CutTable))
        failure = Failure::BadData; // the old table has no length words, and ends in its trailer
    const char* failure_place = "";
    if (failure != Failure::None && !entries.empty()) {
        static const char* const places[] = {"start", "middle", "end"};
        uint32_t place = random.below(3);
        failure_place = places[place];
        size_t at = place == 0 ? 0 : place == 1 ? entries.size() / 2 : entries.size() - 1;
        break_entry(&entries[at], failure, random);
    }

    scenario.archive = build_archive(entries, options);
    if (failure == Failure::CutTable && !entries.empty())
        scenario.archive.resize(scenario.archive.size() - 1 - random.below(20));

    if (random.chance(20)) {
        static const char* const patterns[] = {"*.txt", "d*", "*a*", "?.bin", "*", "models*"};
        scenario.options.push_back("-f");
        scenario.options.push_back(random.pick(patterns));
    }
    if (random.chance(50)) {
        std::vector<std::string> paths;
        for (const WriterEntry& entry : entries)
            paths.push_back(rewritten(entry.name));
        scenario.fixtures = obstacles_for(paths, random.next(), posix_obstacles, true);
    }
    scenario.input = make_input(random);
    bool size_limit = posix_obstacles && random.chance(8);
    if (size_limit)
        scenario.file_size_limit = 200 + random.below(3000);

    scenario.title = "seed " + std::to_string(seed) + ": " +
                     (options.generation == Generation::New ? "new" : "old") +
                     (options.big_endian ? " big-endian" : "") +
                     (options.extra_byte_layout ? " extra-byte" : "") + ", " +
                     std::to_string(entries.size()) + " entries " + plan_name(plan) +
                     (nested ? " nested" : "") + (large ? " large" : "") + ", failure " +
                     failure_name(failure) + " " + failure_place + ", " +
                     std::to_string(scenario.fixtures.size()) + " fixtures" +
                     (size_limit ? ", size limit " + std::to_string(scenario.file_size_limit)
                                 : std::string());
    return scenario;
}

std::vector<ParallelScenario> smallest_parallel_scenarios()
{
    using Kind = OutputFixture::Kind;
    auto scenario = [](std::string title, std::vector<std::pair<std::string, std::string>> named,
                       std::vector<OutputFixture> fixtures, std::string input = "",
                       long file_size_limit = -1) {
        std::vector<WriterEntry> entries;
        for (const auto& [name, content] : named) {
            entries.push_back(make_entry(name, content));
            if (content == "no decoder") {
                // Compressed data that no decoder unpacks to the size.
                entries.back().compressed = 1;
                entries.back().size = 5000;
            }
        }
        ParallelScenario made;
        made.title = std::move(title);
        made.archive = build_archive(entries);
        made.fixtures = std::move(fixtures);
        made.input = std::move(input);
        made.file_size_limit = file_size_limit;
        return made;
    };
    std::string bytes(100, 'b');
    // Files in folders ten deep, visited in an order that climbs and
    // descends again, beside a folder of the same names on another branch:
    // a worker keeps the outer folders of its last route, and the deep
    // ones only open.
    std::vector<std::pair<std::string, std::string>> deep_hops;
    const std::string deep_chain = "a/b/c/d/e/f/g/h/i/j";
    for (size_t depth : {9, 2, 10, 7, 10, 3, 8, 1, 10, 6, 9, 5}) {
        std::string folder = deep_chain.substr(0, 2 * depth - 1);
        std::string tag = std::to_string(deep_hops.size());
        deep_hops.push_back({folder + "/f" + tag, tag});
        deep_hops.push_back({"a/b/x/" + folder.substr(4 < folder.size() ? 4 : folder.size()) +
                                 "/g" + tag,
                             tag});
    }
    return {
        scenario("a last segment \"..\" and a later entry in its folder",
                 {{"x..dds/..", "1"}, {"x..dds/f", "2"}}, {}),
        scenario("a dangling link on the way, its target made by a later entry",
                 {{"L/x", "1"}, {"t/y", "2"}}, {{Kind::Link, "L", "t"}}),
        scenario("a dangling link on the way, its target a later file",
                 {{"L/x", "1"}, {"t", "2"}}, {{Kind::Link, "L", "t"}}),
        scenario("a link replaced through another link before an entry below it",
                 {{"M/L", "1"}, {"L/x", "2"}},
                 {{Kind::Folder, "d", ""}, {Kind::Link, "L", "d"}, {Kind::Link, "M", "."}}, "y\n"),
        scenario("folders of later entries spelt two ways, taken back at a question",
                 {{"q", "1"}, {"a/././b/x", "2"}, {"a/b/c/y", "3"}},
                 {{Kind::File, "q", "old"}}),
        scenario("a file too large for the limit, in folders of its own",
                 {{"a/b/f", bytes}}, {}, "", 10),
        scenario("a link out of the output folder, replaced before the run ends",
                 {{"M/L", "1"}, {"bad", "no decoder"}, {"L/x", "3"}},
                 {{Kind::Link, "L", "../outer/vdir"}, {Kind::Link, "M", "."}}, "y\n"),
        scenario("a named pipe and a socket on the way and at the final path",
                 {{"p/x", "1"}, {"s", "2"}, {"p", "3"}, {"s/y", "4"}},
                 {{Kind::Fifo, "p", ""}, {Kind::Socket, "s", ""}}, "a\n"),
        scenario("a folder where a file goes, and a name ending in a separator",
                 {{"k/f", "1"}, {"d", "2"}, {"k/", "3"}, {"k/g", "4"}},
                 {{Kind::Folder, "d", ""}}, "y\n"),
        scenario("files up and down folders deeper than a worker keeps open", deep_hops,
                 {{Kind::Folder, "a/b/c/d/e", ""}, {Kind::File, "a/b/c/d/e/f/g/h/f12", "old"}},
                 "y\n"),
    };
}

} // namespace veqtest
