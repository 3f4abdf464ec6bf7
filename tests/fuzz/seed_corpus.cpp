// Writes the seed corpus of every fuzz target, made with the project's own
// test-side writers, so that no binary seed is kept in the tree:
//   seed_corpus OUT_DIR
// makes OUT_DIR/<target>/ for each target, emptied first. The archives cover
// both generations, both byte orders, every entry layout and every packing,
// one packing per archive and all four mixed in the order the decoder trial
// accepts them.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "fuzz_inputs.h"
#include "fuzz_obstacles.h"
#include "lzw_encoder.h"
#include "run_tool.h"

namespace {

namespace fs = std::filesystem;
using veqtest::Generation;
using veqtest::Packing;

// One folder of numbered seed files for one target. The running number keeps repeated labels such
// as "pair" and "name" from overwriting each other, and the three-digit padding makes name order
// the order of the add calls up to 999, which is the order the replay driver sorts a folder into.
class SeedFolder {
public:
    SeedFolder(const fs::path& root, const std::string& target) : folder_(root / target)
    {
        // Without this, seeds whose number or label has changed since an earlier run would stay
        // beside the new ones. Only the target's own folder goes; the rest of the root is left
        // alone.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void add(const std::string& label, const std::string& bytes)
    {
        // Sixteen bytes hold the largest 32-bit count: ten digits, the dash and the NUL.
        char number[16];
        snprintf(number, sizeof number, "%03u-", count_++);
        // The label becomes part of a file name, so it must not hold a separator. That is why
        // seeds made from paths get a fixed label, not the path itself.
        veqtest::write_file((folder_ / (number + label)).string(), bytes);
    }

private:
    fs::path folder_;
    unsigned count_ = 0;
};

// Deterministic bytes that do not compress well.
std::string noise(size_t length, uint32_t seed)
{
    std::string bytes;
    for (size_t i = 0; i < length; ++i) {
        // A linear congruential step; the unsigned product wraps modulo 2^32, which is well
        // defined, so the same seed gives the same bytes everywhere.
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so the byte is taken from
        // bits 23 to 30.
        bytes.push_back(static_cast<char>(seed >> 23));
    }
    return bytes;
}

// Text with enough different words to fill the LZW dictionary.
std::string long_text(size_t length)
{
    const char* words[] = {"wheel ", "texture ", "engine ", "track ", "sound ", "car ",
                           "lap ",   "menu ",    "replay ", "garage ", "tyre ", "road "};
    std::string text;
    // The sequence runs 0, 3, 24, 171, so the text starts "wheel 0track 3wheel 24track 171". Later
    // values wrap modulo 2^32, and the number printed stays below 1000.
    for (uint32_t i = 0; text.size() < length; i = i * 7 + 3)
        text += words[i % 12] + std::to_string(i % 1000);
    // The last piece may run past the length, so the text is cut to it.
    return text.substr(0, length);
}

struct Content {
    const char* label;
    std::string bytes;
};

// Plain contents shared by the LZW and inflate seeds. "ABABABA" is there for the LZW case where a
// code is used while it is being defined: after A, B and AB, the rest, ABA, is the very entry that
// the decoder has yet to complete.
std::vector<Content> contents()
{
    return {
        {"empty", ""},
        {"one-byte", "A"},
        {"abab", "ABABABA"},
        {"tobe", "TOBEORNOTTOBEORTOBEORNOT"},
        {"run", std::string(300, 'a')},
        {"noise", noise(700, 7)},
        {"long-text", long_text(6000)},
    };
}

// Encodes every content in four ways and pairs each stream with a capacity that fits exactly, one
// with five bytes to spare and one a byte too small.
void add_lzw_seeds(SeedFolder& seeds)
{
    struct Variant {
        const char* label;
        veqtest::LzwEncodeOptions options;
    };
    veqtest::LzwEncodeOptions no_end;
    no_end.end_code = false;
    veqtest::LzwEncodeOptions early_clear;
    // A clear after 50 codes keeps the dictionary near 258 + 50 = 308 entries, below the 512 at
    // which codes grow to ten bits, so this variant stays at nine-bit codes.
    early_clear.clear_after_codes = 50;
    veqtest::LzwEncodeOptions never_clear;
    never_clear.clear_when_full = false;
    const Variant variants[] = {{"plain", {}},
                                {"no-end", no_end},
                                {"clear-50", early_clear},
                                {"no-clear", never_clear}};
    // Each seed also runs the streaming decoder in a shape of its own:
    // window, kept part and input piece vary from seed to seed.
    uint8_t shape = 0;
    for (const Content& content : contents()) {
        for (const Variant& variant : variants) {
            std::string stream = veqtest::lzw_encode(content.bytes, variant.options);
            uint32_t size = static_cast<uint32_t>(content.bytes.size());
            std::string label = std::string(content.label) + "-" + variant.label;
            // The shapes run 7, 14, 21 and so on. The step is odd, so the 80 seeds made here get
            // different values although the byte wraps past 255, and the low six bits, which pick
            // window, kept part and piece in the streaming run, take all 64 combinations.
            seeds.add(label + "-exact", fuzz::lzw_input(size, stream, shape += 7));
            seeds.add(label + "-roomy", fuzz::lzw_input(size + 5, stream, shape += 7));
            // An empty content has no shorter capacity: 0 - 1 would wrap to 4294967295.
            if (size > 0)
                seeds.add(label + "-short", fuzz::lzw_input(size - 1, stream, shape += 7));
        }
    }
    // Hand-packed 9-bit codes: too short, ABAB with and without room, AAA.
    seeds.add("two-bytes", fuzz::lzw_input(4, "\x41\x02"));
    // These literals reach lzw_input without a length, so a zero byte inside one would end it
    // early; a new hand-packed stream with such a byte needs an explicit length.
    seeds.add("abab", fuzz::lzw_input(4, "\x41\x84\x08\x0C\x08"));
    seeds.add("abab-capacity-3", fuzz::lzw_input(3, "\x41\x84\x08\x0C\x08"));
    seeds.add("aaa", fuzz::lzw_input(3, "\x41\x04\x06\x04"));
}

void add_inflate_seeds(SeedFolder& seeds)
{
    const uint8_t settings[] = {0, 9, 16, 45, 255};
    unsigned round = 0;
    for (const Content& content : contents()) {
        // One setting per content, shared by its three seeds. With seven contents and five
        // settings the list starts again at "noise", which gets 0, and "long-text" gets 9. The
        // sizeof is the element count only because the elements are bytes.
        uint8_t setting = settings[round++ % sizeof settings];
        // The size field has 16 bits, so a content above 65535 bytes would be recorded with a
        // wrong size; the longest here has 6000.
        uint16_t size = static_cast<uint16_t>(content.bytes.size());
        std::string label = content.label;
        seeds.add(label + "-plain", fuzz::inflate_input(setting, size, content.bytes));
        seeds.add(label + "-raw", fuzz::inflate_input(setting, size,
                                                      veqtest::pack(content.bytes,
                                                                    Packing::RawDeflate)));
        seeds.add(label + "-zlib", fuzz::inflate_input(setting, size,
                                                       veqtest::pack(content.bytes,
                                                                     Packing::ZlibDeflate)));
    }
    // Level 0 with a small window on an empty payload: more output than
    // zlib's deflateBound promises.
    seeds.add("empty-level-0-window-10", fuzz::inflate_input(0x28, 0, ""));
}

void add_wildcard_seeds(SeedFolder& seeds)
{
    // Name first, pattern second. "aab" with "*ab" needs a matcher that can go back: the first a
    // fits the a after the star, but the next character is not b, so the star must take one more.
    // "x..dds" does the same with the dot.
    const char* pairs[][2] = {
        {"a.dds", "*.dds"},    {"TEX\\B.DDS", "*.dds"}, {"a.b.dds", "*.dds"}, {".dds", "*.dds"},
        {"a.dds.bak", "*.dds"}, {"x..dds", "*.dds"},    {"xab", "*ab"},       {"aab", "*ab"},
        {"abc", "a?c"},        {"AbC", "a?c"},         {"ac", "a?c"},        {"ab", "ab*"},
        {"ab", "ab?"},         {"", ""},               {"a", ""},            {"x", "*"},
        {"data/a.txt", "d*/*.t?t"},
    };
    for (const auto& pair : pairs)
        seeds.add("pair", fuzz::wildcard_input(pair[0], pair[1]));
}

void add_output_path_seeds(SeedFolder& seeds)
{
    // The bytes of the file are the name itself, with no header. By the target's reference rules
    // "../a:b" becomes "../a_b" with the path starting at "b", since everything up to the colon is
    // skipped, while "a/../b.dds" becomes "a/__/b.dds" and the last segment of "a/.." is kept.
    const char* names[] = {
        "textures/car/a.dds", "a/../b.dds", "..\\x.dds", "/etc/passwd", "C:\\data\\x.bin",
        "ab:/x/y",            "a/..",       "plain.txt", "a//b/./c/.../d", "\t. :/x",
        "../a:b",
    };
    for (const char* name : names)
        seeds.add("name", name);
    // 200 + 1 + 59 makes 260 bytes in total, while each segment stays below the 255 that Linux
    // allows for one name, so the folder can still be made.
    seeds.add("long-segment", std::string(200, 'd') + "/" + std::string(59, 'f'));
}

struct Layout {
    const char* label;
    veqtest::ArchiveOptions options;
};

// Builds the eight layouts by changing one options object and pushing a copy after each change, so
// a setting stays in force until it is reset.
std::vector<Layout> layouts()
{
    std::vector<Layout> all;
    for (bool big_endian : {false, true}) {
        const char* order = big_endian ? "be" : "le";
        veqtest::ArchiveOptions options;
        options.big_endian = big_endian;
        options.generation = Generation::New;
        all.push_back({order, options});
        options.extra_byte_layout = true;
        all.push_back({order, options});
        // Reset here, or the two old-generation layouts below would inherit the extra-byte
        // setting.
        options.extra_byte_layout = false;
        options.generation = Generation::Old;
        options.old_name_field = 128;
        all.push_back({order, options});
        options.old_name_field = 16;
        all.push_back({order, options});
    }
    const char* kinds[] = {"new", "new-extra-byte", "old-wide", "old-short"};
    // Replaces the byte order label by the kind; the caller adds the order itself. This relies on
    // exactly four pushes per byte order, in the order of the kinds: index 5 is the big-endian
    // "new-extra-byte".
    for (size_t i = 0; i < all.size(); ++i)
        all[i].label = kinds[i % 4];
    return all;
}

std::vector<veqtest::WriterEntry> entries_packed(const std::vector<Packing>& packings)
{
    const char* names[] = {"textures/car/paint.dds", "data\\sound\\horn.wav", "readme.txt",
                           "maps/track.bin"};
    const std::string bodies[] = {long_text(300), noise(120, 3), "hello, archive\n",
                                  std::string(90, 'z')};
    std::vector<veqtest::WriterEntry> entries;
    // Up to four packings give different names; a fifth entry would repeat the first name and so
    // turn the archive into an overwrite case.
    for (size_t i = 0; i < packings.size(); ++i)
        entries.push_back(veqtest::make_entry(names[i % 4], bodies[i % 4], packings[i]));
    return entries;
}

// An archive of `names` (the first one's content varied) whose hash gives
// it obstacles that `wanted` accepts, so that the whole-tool target meets
// exactly those; "big" stands for 5,000 bytes of content.
template <typename Wanted>
std::string archive_meeting(const std::vector<std::pair<std::string, std::string>>& named,
                            Wanted wanted)
{
    std::vector<std::string> names;
    for (const auto& entry : named)
        names.push_back(entry.first);
    // The digits appended to the first content change the archive's hash, and with it the
    // obstacles, without touching the names. The bound ends the search when no variant is
    // accepted.
    for (unsigned variant = 0; variant < 1000000; ++variant) {
        std::vector<veqtest::WriterEntry> entries;
        for (const auto& [name, content] : named) {
            std::string bytes = content == "big" ? std::string(5000, 'b') : content;
            if (entries.empty())
                bytes += std::to_string(variant);
            entries.push_back(veqtest::make_entry(name, bytes));
        }
        std::string archive = veqtest::build_archive(entries);
        // This must be the call the whole-tool target makes, with the same archive bytes and
        // names, or the target would meet other obstacles than those accepted here. The false
        // selects the choice for a build other than Windows.
        if (wanted(fuzz::obstacles_for_input(archive, names, false)))
            return archive;
    }
    // Empty when none of the variants was accepted.
    return std::string();
}

// Archives that once made runs with workers differ from runs with one:
// each meets, in the output folder the whole-tool target prepares, what it
// needs for that.
void add_obstacle_seeds(SeedFolder& seeds)
{
    using veqtest::OutputFixture;
    // A negative file size limit means no limit.
    auto none = [](const fuzz::Obstacles& obstacles) {
        return obstacles.fixtures.empty() && obstacles.file_size_limit < 0;
    };
    // Accepts one or more fixtures if all are this one. The returned lambda copies the two
    // pointers, so they must outlive it, as string literals do.
    auto only = [](OutputFixture::Kind kind, const char* path, const char* content) {
        return [=](const fuzz::Obstacles& obstacles) {
            // An empty list would pass the loop below without a single comparison, so it is
            // refused first.
            if (obstacles.fixtures.empty() || obstacles.file_size_limit >= 0)
                return false;
            for (const OutputFixture& fixture : obstacles.fixtures) {
                if (fixture.kind != kind || fixture.path != path || fixture.content != content)
                    return false;
            }
            return true;
        };
    };
    // Fixtures may be missing altogether, but one at any path other than "z" is refused, so that
    // nothing stands in the way of the a/b/f entry and only the limit can stop it.
    auto limited_beside = [](const fuzz::Obstacles& obstacles) {
        if (obstacles.file_size_limit < 0)
            return false;
        for (const OutputFixture& fixture : obstacles.fixtures) {
            if (fixture.path != "z")
                return false;
        }
        return true;
    };
    // The last segment ".." survives the rewriting, so the first entry makes the folder x..dds but
    // cannot be opened as a file. No obstacles are allowed, so the names alone cause what happens.
    seeds.add("folder-named-by-dots",
              archive_meeting({{"x..dds/..", "1"}, {"x..dds/f", "2"}}, none));
    // The link L points to t, which does not exist until t/y is extracted. Whether L/x can be
    // written thus depends on the order of the two, which workers must keep as a single one does.
    seeds.add("dangling-link-to-later-folder",
              archive_meeting({{"L/x", "1"}, {"t/y", "2"}},
                              only(OutputFixture::Link, "L", "t")));
    seeds.add("dangling-link-to-later-file",
              archive_meeting({{"L/x", "1"}, {"t", "2"}}, only(OutputFixture::Link, "L", "t")));
    // Segments of "." add nothing, so a/././b and a/b are one folder reached by two spellings.
    seeds.add("folders-spelt-two-ways",
              archive_meeting({{"q", "1"}, {"a/././b/x", "2"}, {"a/b/c/y", "3"}},
                              only(OutputFixture::File, "q", "old bytes\n")));
    seeds.add("too-large-in-own-folders",
              archive_meeting({{"a/b/f", "big"}, {"z", "4"}}, limited_beside));
}

void add_whole_tool_seeds(SeedFolder& seeds)
{
    struct Packings {
        const char* label;
        std::vector<Packing> packings;
    };
    const Packings sets[] = {
        {"stored", {Packing::Stored, Packing::Stored}},
        {"lzw", {Packing::Lzw, Packing::Lzw, Packing::Lzw}},
        {"raw", {Packing::RawDeflate, Packing::RawDeflate}},
        {"zlib", {Packing::ZlibDeflate, Packing::ZlibDeflate}},
        {"mixed", {Packing::Stored, Packing::Lzw, Packing::RawDeflate, Packing::ZlibDeflate}},
    };
    // Every layout is combined with every packing set, which makes 8 x 5 = 40 archives.
    for (const Layout& layout : layouts()) {
        std::string order = layout.options.big_endian ? "-be-" : "-le-";
        for (const Packings& set : sets) {
            std::vector<veqtest::WriterEntry> entries = entries_packed(set.packings);
            entries.back().marker = 1; // listed but not extracted in the extra-byte layout
            seeds.add(layout.label + order + set.label,
                      veqtest::build_archive(entries, layout.options));
        }
    }

    seeds.add("container", std::string("\x0F\xF5\x12\xEE", 4) + std::string(12, '\0'));
    seeds.add("no-entries", veqtest::build_archive({}));
    std::vector<veqtest::WriterEntry> hostile;
    for (const char* name : {"../up.txt", "/abs.txt", "C:\\drive.txt", "a/../b.txt", "a/..",
                             "../a:b", ""})
        hostile.push_back(veqtest::make_entry(name, "x"));
    seeds.add("hostile-names", veqtest::build_archive(hostile));
    // Two entries of one name and "y" bytes where the table's buffered read
    // leaves the descriptor: with standard input closed, only a tool that
    // reads its answer from the archive goes past the overwrite question.
    std::string answering = veqtest::build_archive(
        {veqtest::make_entry("same.txt", "first"), veqtest::make_entry("same.txt", "other")});
    // Growing the string appends the y bytes; the size must stay above that of the archive itself,
    // since a smaller one would cut it.
    answering.resize(9000, 'y');
    seeds.add("answers-its-own-question", answering);
    veqtest::WriterEntry beyond = veqtest::make_entry("beyond.bin", "data");
    // With its four data bytes the entry ends at 0x7FFFFFF4, still inside the signed 32-bit range,
    // so the seed tests an offset past the end of the file and not an overflow.
    beyond.offset_override = 0x7FFFFFF0u;
    seeds.add("data-beyond-end", veqtest::build_archive({beyond}));
    add_obstacle_seeds(seeds);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    fs::path root = argv[1];
    // Each folder name is that of the target its seeds are made for. The seed formats differ, so a
    // folder replayed with another target would be read as something else.
    SeedFolder lzw(root, "lzw_decode");
    add_lzw_seeds(lzw);
    SeedFolder inflate(root, "inflate");
    add_inflate_seeds(inflate);
    SeedFolder wildcard(root, "wildcard_match");
    add_wildcard_seeds(wildcard);
    SeedFolder output_path(root, "output_path");
    add_output_path_seeds(output_path);
    SeedFolder whole_tool(root, "whole_tool");
    add_whole_tool_seeds(whole_tool);
    return 0;
}
