// -L, case by case: each a small original that once came back wrong, as a
// row of a table. Archives that mix methods, marked entries, repeated names,
// old-generation short names with and without -m: they round-trip exactly,
// keep every untouched entry's bytes, and with nothing changed are the
// original byte for byte. Damaged originals, folders that hold the output or
// a named pipe, a file gone from the folder, options that contradict -L and
// a full disk end as they should.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "like_rebuild.h"
#include "pack_tree.h"
#include "small_disk.h"
#include "split_mix_random.h"
#include "tool_system.h"

namespace {

namespace fs = std::filesystem;
using veqtest::archive_options;
using veqtest::EntryFates;
using veqtest::Generation;
using veqtest::LikeOriginal;
using veqtest::make_entry;
using veqtest::Packing;
using veqtest::TempDir;
using veqtest::ToolRun;
using veqtest::Tree;
using veqtest::WriterEntry;

std::string lines_of(const std::string& line, size_t bytes)
{
    std::string text;
    while (text.size() < bytes)
        text += line;
    text.resize(bytes);
    return text;
}

LikeOriginal original_of(const std::vector<WriterEntry>& entries,
                         const veqtest::ArchiveOptions& shape = {},
                         std::vector<std::string> read_options = {})
{
    return {shape, read_options, veqtest::build_archive(entries, shape)};
}

LikeOriginal sample_original()
{
    return {{}, {}, veqtest::read_file(UNVEQ_SAMPLE_ARCHIVE)};
}

WriterEntry marked(WriterEntry entry)
{
    entry.marker = 1;
    return entry;
}

// Two LZW entries, then a raw deflate one: the trial moves on once.
LikeOriginal lzw_then_raw()
{
    return original_of({make_entry("a.txt", lines_of("alpha beta\n", 700), Packing::Lzw),
                        make_entry("b.txt", lines_of("gamma delta\n", 900), Packing::Lzw),
                        make_entry("c.txt", lines_of("epsilon\n", 800), Packing::RawDeflate)});
}

// A marked raw deflate entry first: extraction never decodes it, so it must
// not move the trial for those after it.
LikeOriginal marked_first()
{
    return original_of(
        {marked(make_entry("old.txt", lines_of("the old version\n", 600), Packing::RawDeflate)),
         make_entry("a.txt", lines_of("a line of a.txt\n", 900), Packing::RawDeflate),
         make_entry("z.txt", "i", Packing::RawDeflate)},
        archive_options(Generation::New, false, true));
}

// One name twice (the later entry is the file extraction leaves), and in the
// extra-byte layout also a marked entry of that name first.
LikeOriginal repeated_names(bool with_marked)
{
    std::vector<WriterEntry> entries = {
        make_entry("a.txt", lines_of("the first a\n", 300), Packing::Lzw),
        make_entry("b.txt", lines_of("between\n", 400), Packing::Lzw),
        make_entry("a.txt", lines_of("the second a\n", 500), Packing::Lzw)};
    if (!with_marked)
        return original_of(entries);
    entries.insert(entries.begin(),
                   marked(make_entry("a.txt", lines_of("the marked a\n", 200), Packing::Stored)));
    return original_of(entries, archive_options(Generation::New, false, true));
}

// Old generation, 16-byte names. The reader tells this generation by
// implausible header words only: a first entry that begins like an empty
// new-generation header (no entries, table at 12) is read as one without
// -m; text there is not.
LikeOriginal short_names(bool needs_old_option)
{
    std::string first = needs_old_option ? veqtest::u32_bytes(1) + veqtest::u32_bytes(0) +
                                               veqtest::u32_bytes(12) + lines_of("bin", 200)
                                         : lines_of("local x = 1\n", 300);
    std::vector<std::string> read_options;
    if (needs_old_option)
        read_options = {"-m"};
    return original_of({make_entry("lvl\\first.bin", first),
                        make_entry("lvl\\script.lua", lines_of("print(1)\n", 600), Packing::Lzw),
                        make_entry("readme.txt", lines_of("read me\n", 700), Packing::RawDeflate)},
                       archive_options(Generation::Old, false, false, 16), read_options);
}

void append_to(const TempDir& dir, const std::string& path, const std::string& text)
{
    std::string full = dir / ("work/" + path);
    veqtest::write_file(full, veqtest::read_file(full) + text);
}

// The summary line -L ends with, from "- " to the newline, or "" without one.
std::string change_summary(const ToolRun& run)
{
    size_t start = run.out.find(" kept, ");
    if (start == std::string::npos)
        return "";
    start = run.out.rfind("\n- ", start) + 1;
    return run.out.substr(start, run.out.find('\n', start) - start);
}

struct RoundTrip {
    const char* label;
    std::function<LikeOriginal()> original;
    std::function<void(const TempDir&)> edit; // nullptr: nothing changed
    EntryFates fates;
    std::string summary_start; // what the change summary begins with; "": not checked
};

const RoundTrip round_trips[] = {
    {"sample_unchanged", sample_original, nullptr, {},
     "- 8 kept, 0 replaced, 0 added, 0 removed, 0 changed method"},
    {"sample_after_the_readme_edit", sample_original,
     [](const TempDir& dir) { append_to(dir, "scripts/level1/intro.lua", "-- modded\n"); },
     {{3}, {}, 0}, "- 7 kept, 1 replaced, 0 added, 0 removed, "},
    {"lzw_lzw_raw_first_replaced", lzw_then_raw,
     [](const TempDir& dir) {
         veqtest::write_file(dir / "work/a.txt", lines_of("a wholly new a.txt\n", 1500));
     },
     {{0}, {}, 0}, "- 2 kept, 1 replaced, 0 added, 0 removed, "},
    {"lzw_lzw_raw_unchanged", lzw_then_raw, nullptr, {},
     "- 3 kept, 0 replaced, 0 added, 0 removed, 0 changed method"},
    {"marked_raw_first_then_a_replaced", marked_first,
     [](const TempDir& dir) { veqtest::write_file(dir / "work/a.txt", "hi"); }, {{1}, {}, 0}, ""},
    {"marked_raw_first_unchanged", marked_first, nullptr, {}, ""},
    {"repeated_name_unchanged", [] { return repeated_names(false); }, nullptr, {}, ""},
    {"repeated_name_replaced", [] { return repeated_names(false); },
     [](const TempDir& dir) { veqtest::write_file(dir / "work/a.txt", "the third a"); },
     {{2}, {}, 0}, ""},
    {"repeated_name_with_marked_unchanged", [] { return repeated_names(true); }, nullptr, {}, ""},
    {"repeated_name_with_marked_replaced", [] { return repeated_names(true); },
     [](const TempDir& dir) { veqtest::write_file(dir / "work/a.txt", "the third a"); },
     {{3}, {}, 0}, ""},
    {"short_names_with_m_unchanged", [] { return short_names(true); }, nullptr, {}, ""},
    {"short_names_with_m_replaced", [] { return short_names(true); },
     [](const TempDir& dir) { append_to(dir, "lvl/script.lua", "print(2)\n"); }, {{1}, {}, 0},
     ""},
    {"short_names_without_m_unchanged", [] { return short_names(false); }, nullptr, {}, ""},
    {"short_names_without_m_replaced", [] { return short_names(false); },
     [](const TempDir& dir) { append_to(dir, "readme.txt", "and more\n"); }, {{2}, {}, 0}, ""},
};

TEST(PackLikeFaults, RoundTrips)
{
    for (const RoundTrip& row : round_trips) {
        SCOPED_TRACE(row.label);
        TempDir dir;
        LikeOriginal original = row.original();
        ToolRun taken_apart = veqtest::take_apart(dir, original);
        ASSERT_EQ(taken_apart.status, 0) << taken_apart.out << taken_apart.err;
        if (row.edit)
            row.edit(dir);
        ToolRun rebuilt = veqtest::rebuild(dir, original);
        EXPECT_EQ(rebuilt.status, 0) << rebuilt.out << rebuilt.err;
        if (rebuilt.status != 0)
            continue;
        veqtest::expect_reads_back_as(dir, original, "new.veq", veqtest::read_tree(dir / "work"));
        std::string bytes = veqtest::read_file(dir / "new.veq");
        if (!row.edit) {
            EXPECT_TRUE(bytes == original.bytes) << "unchanged, yet not the original's bytes";
        }
        veqtest::expect_entries_kept(original, bytes, row.fates, rebuilt.out);
        if (!row.summary_start.empty()) {
            EXPECT_EQ(change_summary(rebuilt).substr(0, row.summary_start.size()),
                      row.summary_start)
                << rebuilt.out;
        }
    }
}

// Status 1 with an "Error:" line naming `archive`, and nothing in `dir` but
// `names`.
void expect_refused(const TempDir& dir, const ToolRun& run, const std::string& archive,
                    const std::vector<std::string>& names)
{
    EXPECT_EQ(run.status, 1) << run.out;
    size_t error = run.out.find("\nError: ");
    ASSERT_NE(error, std::string::npos) << run.out;
    std::string line = run.out.substr(error + 1, run.out.find('\n', error + 1) - error - 1);
    EXPECT_NE(line.find(archive), std::string::npos) << line;
    EXPECT_EQ(veqtest::names_in(dir.path()), names);
}

struct Damage {
    const char* label;
    std::function<std::string(const std::string&)> cut; // the intact archive -> the damaged
};

TEST(PackLikeFaults, DamagedOriginalsAreRefused)
{
    const Damage damages[] = {
        {"one_byte_cut", [](const std::string& bytes) { return bytes.substr(0, bytes.size() - 1); }},
        {"eight_bytes_cut",
         [](const std::string& bytes) { return bytes.substr(0, bytes.size() - 8); }},
        {"header_alone", [](const std::string& bytes) { return bytes.substr(0, 12); }},
        // One entry whose table starts where the file ends: the probe of the
        // first entries meets the end of the file before the walk does.
        {"table_at_the_end",
         [](const std::string&) {
             return std::string("\x01\0\0\0\x01\0\0\0\x10\0\0\0\0\0\0\0", 16);
         }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.label);
        TempDir dir;
        LikeOriginal original = lzw_then_raw();
        ASSERT_EQ(veqtest::take_apart(dir, original).status, 0);
        veqtest::write_file(dir / "orig.veq", damage.cut(original.bytes));
        expect_refused(dir, veqtest::rebuild(dir, original), "orig.veq", {"orig.veq", "work"});
    }
}

// The old generation's table size is whole entries: one byte more shifts
// every name, and the count rounds down.
TEST(PackLikeFaults, OldTableOfPartEntriesIsRefused)
{
    TempDir dir;
    veqtest::ArchiveOptions shape = archive_options(Generation::Old, false, false);
    std::vector<WriterEntry> entries = {make_entry("a.txt", "first"),
                                        make_entry("b.txt", "second")};
    LikeOriginal original = original_of(entries, shape);
    ASSERT_EQ(veqtest::take_apart(dir, original).status, 0);
    shape.trailer_a_override = 2 * 144 + 1;
    veqtest::write_file(dir / "orig.veq", veqtest::build_archive(entries, shape));
    expect_refused(dir, veqtest::rebuild(dir, original), "orig.veq", {"orig.veq", "work"});
}

TEST(PackLikeFaults, MissingFileStopsUnlessAskedToDrop)
{
    TempDir dir;
    LikeOriginal original = lzw_then_raw();
    ASSERT_EQ(veqtest::take_apart(dir, original).status, 0);
    fs::remove(dir / "work/b.txt");
    ToolRun stopped = veqtest::rebuild(dir, original);
    EXPECT_EQ(stopped.status, 1);
    EXPECT_NE(stopped.out.find("\nError: the folder has no file for the entry b.txt (-r drops "
                               "such entries)\n"),
              std::string::npos)
        << stopped.out;
    EXPECT_EQ(veqtest::names_in(dir.path()), (std::vector<std::string>{"orig.veq", "work"}));

    ToolRun dropped = veqtest::rebuild(dir, original, {"-r"});
    ASSERT_EQ(dropped.status, 0) << dropped.out;
    EXPECT_EQ(change_summary(dropped), "- 2 kept, 0 replaced, 0 added, 1 removed, 0 changed method")
        << dropped.out;
    veqtest::expect_reads_back_as(dir, original, "new.veq", veqtest::read_tree(dir / "work"));
    veqtest::expect_entries_kept(original, veqtest::read_file(dir / "new.veq"), {{}, {1}, 0},
                                 dropped.out);
}

// The usual last step of a mod: the rebuild takes the original's place.
// Everything that read the original must have let it go by then, or
// Windows refuses to rename over it.
TEST(PackLikeFaults, RebuildInPlaceOfTheOriginal)
{
    for (bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "one file changed" : "nothing changed");
        TempDir dir;
        LikeOriginal original = sample_original();
        ASSERT_EQ(veqtest::take_apart(dir, original).status, 0);
        if (edited)
            veqtest::write_file(dir / "work/scripts/level1/intro.lua", "-- modded\n");
        ToolRun rebuilt = veqtest::rebuild(dir, original, {}, "orig.veq");
        ASSERT_EQ(rebuilt.status, 0) << rebuilt.out << rebuilt.err;
        veqtest::expect_reads_back_as(dir, original, "orig.veq", veqtest::read_tree(dir / "work"));
    }
}

TEST(PackLikeFaults, OptionsThatContradictTheOriginalAreRefused)
{
    const std::vector<std::string> contradictions[] = {{"-c", "store"}, {"-b"}, {"-o"}, {"-s"},
                                                       {"-x"}};
    for (const std::vector<std::string>& option : contradictions) {
        for (bool before : {true, false}) {
            SCOPED_TRACE(option[0] + (before ? " before -L" : " after -L"));
            TempDir dir;
            LikeOriginal original = lzw_then_raw();
            ASSERT_EQ(veqtest::take_apart(dir, original).status, 0);
            std::vector<std::string> arguments = option;
            std::vector<std::string> like = {"-L", "orig.veq"};
            arguments.insert(before ? arguments.end() : arguments.begin(), like.begin(),
                             like.end());
            arguments.insert(arguments.end(), {"work", "new.veq"});
            veqtest::ToolOptions options;
            options.working_directory = dir.path();
            ToolRun run = veqtest::run_packer(arguments, options);
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.out.find("\nError: " + option[0] +
                                   " does not go with -L, which rebuilds like the original\n"),
                      std::string::npos)
                << run.out;
            EXPECT_EQ(veqtest::names_in(dir.path()),
                      (std::vector<std::string>{"orig.veq", "work"}));
        }
    }
}

// The archive being written is never one of the folder's files, in a fresh
// pack or a rebuild, whether or not an earlier run left it there.
TEST(PackLikeFaults, OutputInsideTheFolderIsNotPacked)
{
    TempDir dir;
    LikeOriginal original = lzw_then_raw();
    ASSERT_EQ(veqtest::take_apart(dir, original).status, 0);
    const Tree files = veqtest::read_tree(dir / "work");
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "fresh pack" : "fresh pack over the archive of the first");
        veqtest::pack(dir, {"work", "work/fresh.veq"});
        fs::copy_file(dir / "work/fresh.veq", dir / "fresh.veq",
                      fs::copy_options::overwrite_existing);
        veqtest::expect_reads_back_as(dir, original, "fresh.veq", files);
    }
    fs::remove(dir / "work/fresh.veq");
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "rebuild" : "rebuild over the archive of the first");
        ToolRun rebuilt = veqtest::rebuild(dir, original, {}, "work/new.veq");
        EXPECT_EQ(rebuilt.status, 0) << rebuilt.out;
        EXPECT_TRUE(veqtest::read_file(dir / "work/new.veq") == original.bytes) << rebuilt.out;
    }
}

// A named pipe is no file to pack: opening it would wait for a writer.
TEST(PackLikeFaults, NamedPipeInTheFolderIsSkipped)
{
    SKIP_UNLESS_POSIX_TOOL("named pipes");
    TempDir dir;
    LikeOriginal original = lzw_then_raw();
    ASSERT_EQ(veqtest::take_apart(dir, original).status, 0);
    const Tree files = veqtest::read_tree(dir / "work");
    ASSERT_EQ(mkfifo((dir / "work/pipe").c_str(), 0600), 0);
    veqtest::ToolOptions options;
    options.working_directory = dir.path();
    options.time_limit_seconds = 10;

    ToolRun fresh = veqtest::run_packer({"work", "fresh.veq"}, options);
    EXPECT_FALSE(fresh.timed_out) << "a fresh pack waits on the pipe";
    EXPECT_EQ(fresh.status, 0) << fresh.out;
    if (fresh.status == 0)
        veqtest::expect_reads_back_as(dir, original, "fresh.veq", files);

    ToolRun rebuilt = veqtest::run_packer({"-L", "orig.veq", "work", "new.veq"}, options);
    EXPECT_FALSE(rebuilt.timed_out) << "-L waits on the pipe";
    EXPECT_EQ(rebuilt.status, 0) << rebuilt.out;
    if (rebuilt.status == 0) {
        EXPECT_TRUE(veqtest::read_file(dir / "new.veq") == original.bytes) << rebuilt.out;
    }

    // A pipe where an entry's file was is no file for that entry: the
    // rebuild stops as for a file that is gone.
    fs::remove(dir / "new.veq");
    fs::remove(dir / "work/pipe");
    fs::remove(dir / "work/b.txt");
    ASSERT_EQ(mkfifo((dir / "work/b.txt").c_str(), 0600), 0);
    ToolRun instead = veqtest::run_packer({"-L", "orig.veq", "work", "new.veq"}, options);
    EXPECT_FALSE(instead.timed_out) << "-L waits on the pipe at an entry's path";
    EXPECT_EQ(instead.status, 1) << instead.out;
    EXPECT_NE(instead.out.find("\nError: "), std::string::npos) << instead.out;
    EXPECT_FALSE(veqtest::file_exists(dir / "new.veq"));
}

enum class Limit { file_size, full_disk };

class PackLikeWriteFailure : public testing::TestWithParam<Limit> {};

// The message names the archive that could not be written, not the
// folder's file being read when the write failed; the archive that was
// there stays as it was, with nothing beside it.
TEST_P(PackLikeWriteFailure, NamesTheArchive)
{
    TempDir dir;
    std::string target_folder = dir / "disk";
    fs::create_directories(target_folder);
    veqtest::ToolOptions options;
    std::unique_ptr<veqtest::SmallDisk> disk;
    if (GetParam() == Limit::file_size) {
        SKIP_UNLESS_POSIX_TOOL("RLIMIT_FSIZE is a POSIX resource limit");
        options.file_size_limit = 1l << 20;
    } else {
        disk = std::make_unique<veqtest::SmallDisk>(target_folder, "1m");
        if (!disk->mounted())
            GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk->error();
    }
    // Sixteen symbols at random: deflate halves them, so the changed file
    // packs to far more than the disk holds, in pieces that do not fit in
    // memory at once.
    std::string symbols(6u << 20, '\0');
    veqtest::Random random(23);
    for (char& symbol : symbols)
        symbol = static_cast<char>('a' + random.below(16));
    LikeOriginal original = original_of({make_entry("small.txt", "abc"),
                                         make_entry("symbols.txt", symbols, Packing::RawDeflate)});
    ASSERT_EQ(veqtest::take_apart(dir, original).status, 0);
    symbols[0] = 'z';
    veqtest::write_file(dir / "work/symbols.txt", symbols);

    const std::string old_content = "the archive that was there before";
    options.working_directory = dir.path();
    const char* reason =
        GetParam() == Limit::file_size ? "File too large" : "No space left on device";
    const std::vector<std::string> runs[] = {{"work", "disk/new.veq"},
                                             {"-L", "orig.veq", "work", "disk/new.veq"}};
    for (const std::vector<std::string>& arguments : runs) {
        SCOPED_TRACE(arguments.size() == 2 ? "fresh pack" : "-L");
        veqtest::write_file(target_folder + "/new.veq", old_content);
        ToolRun run = veqtest::run_packer(arguments, options);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find(std::string("\nError: cannot write disk/new.veq (") + reason + ")\n"),
                  std::string::npos)
            << run.out;
        EXPECT_TRUE(veqtest::read_file(target_folder + "/new.veq") == old_content);
        EXPECT_EQ(veqtest::names_in(target_folder), (std::vector<std::string>{"new.veq"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, PackLikeWriteFailure,
                         testing::Values(Limit::file_size, Limit::full_disk),
                         [](const testing::TestParamInfo<Limit>& info) {
                             return info.param == Limit::file_size ? "FileSizeLimit" : "FullDisk";
                         });

} // namespace
