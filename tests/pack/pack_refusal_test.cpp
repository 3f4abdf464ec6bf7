// What veqpack refuses before it writes anything, and what a failed write
// leaves: in every case status 1, the message, the target as it was and
// nothing beside it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pack_tree.h"
#include "small_disk.h"
#include "tool_system.h"

namespace {

namespace fs = std::filesystem;
using veqtest::Tree;

const std::string old_content = "the archive that was there before";

// Runs veqpack on `tree` with `options` into t.veq, where an older archive
// lies; expects the refusal `message` and the folder as it was.
void expect_refusal(const Tree& tree, const std::vector<std::string>& options,
                    const std::string& message)
{
    veqtest::TempDir dir;
    veqtest::write_tree(dir / "src", tree);
    veqtest::write_file(dir / "t.veq", old_content);
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"src", "t.veq"});
    veqtest::ToolOptions run_options;
    run_options.working_directory = dir.path();
    veqtest::ToolRun run = veqtest::run_packer(arguments, run_options);
    EXPECT_EQ(run.status, 1);
    std::string out = veqtest::after_banner(run.out);
    EXPECT_NE(out.find("\nError: " + message + "\n"), std::string::npos) << out;
    EXPECT_EQ(veqtest::read_file(dir / "t.veq"), old_content);
    EXPECT_EQ(veqtest::names_in(dir.path()), (std::vector<std::string>{"src", "t.veq"}));
}

struct NameCase {
    const char* label;
    std::vector<std::string> options;
    std::string name;
    std::string message;
};

TEST(PackRefusals, NamesTheGenerationCannotHold)
{
    std::string long_folder = std::string(100, 'f');
    std::string name_261 = long_folder + "/" + std::string(160, 'n');
    const NameCase cases[] = {
        {"new", {}, name_261,
         "the name " + long_folder + "\\" + std::string(160, 'n') +
             " is 261 bytes long; this generation holds at most 260"},
        {"old_wide", {"-o"}, std::string(129, 'w'),
         "the name " + std::string(129, 'w') + " is 129 bytes long; this generation holds at most 128"},
        {"old_short", {"-s"}, "seventeen_bytes_x",
         "the name seventeen_bytes_x is 17 bytes long; this generation holds at most 16"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.label);
        expect_refusal({{"a", "a"}, {c.name, "x"}}, c.options, c.message);
    }
}

struct OptionCase {
    std::vector<std::string> options;
    std::string message;
};

// -L takes the layout and the method from the original, so the options that
// choose them are refused, before the original (which does not exist here)
// is read; those that only steer -L are refused without it.
TEST(PackRefusals, OptionsThatContradictOrNeedTheOriginal)
{
    const std::string like = " does not go with -L, which rebuilds like the original";
    const OptionCase cases[] = {
        {{"-L", "original.veq", "-c", "lzw"}, "-c" + like},
        {{"-b", "-L", "original.veq"}, "-b" + like},
        {{"-L", "original.veq", "-o"}, "-o" + like},
        {{"-L", "original.veq", "-s"}, "-s" + like},
        {{"-L", "original.veq", "-x"}, "-x" + like},
        {{"-L", "original.veq", "/c", "store"}, "/c" + like},
        {{"-m"}, "-m goes only with -L"},
        {{"-M"}, "-M goes only with -L"},
        {{"-z", "9", "/r"}, "/r goes only with -L"},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.message);
        expect_refusal({{"a", "a"}}, c.options, c.message);
    }
}

// The path of a file of the tree as the packer names it in messages.
std::string source_path(const std::string& name)
{
    return std::string("src") + (veqtest::tool_is_windows() ? "\\" : "/") + name;
}

// The probe reads the first three name lengths as if there were no marker
// bytes, and takes one of the new generation's longest for a misaligned
// read: the layout with marker bytes reads such a table right.
TEST(PackRefusals, LongestNameAmongTheFirstThreeWithoutMarkerBytes)
{
    std::string folder = "a" + std::string(99, 'f');
    std::string name = folder + "/" + std::string(159, 'n');
    expect_refusal({{name, "x"}, {"b", "y"}}, {},
                   "the name " + folder + "\\" + std::string(159, 'n') +
                       " of 260 bytes among the first three of the table would make readers take "
                       "the table for the extra-byte layout (-x)");
}

// Names with a leading dot never get this far: the walk leaves them out.
TEST(PackRefusals, NamesUnveqWouldWriteElsewhere)
{
    expect_refusal({{"a/ b", "x"}, {" c", "y"}}, {}, "unveq would write " + source_path(" c") + " as c");
}

TEST(PackRefusals, NamesOnlyPosixHas)
{
    SKIP_UNLESS_POSIX_TOOL("a \"\\\" or \":\" in a file name");
    expect_refusal({{"a\\b", "x"}}, {},
                   "the file src/a\\b has a \"\\\" in its name, which unveq takes for a folder "
                   "separator");
    expect_refusal({{"c:d", "x"}}, {}, "unveq would write src/c:d as d");
}

TEST(PackRefusals, ArchivesPastFourGiB)
{
    veqtest::TempDir dir;
    // Sparse files: their size is all that is looked at before the refusal.
    fs::create_directories(dir / "src");
    for (const char* name : {"src/a", "src/b"}) {
        veqtest::write_file(dir / name, "");
        fs::resize_file(dir / name, 2200ull << 20);
    }
    veqtest::ToolOptions options;
    options.working_directory = dir.path();
    veqtest::ToolRun run = veqtest::run_packer({"-c", "store", "src", "t.veq"}, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("\nError: the archive would pass 4 GiB, which 32-bit offsets cannot "
                           "reach\n"),
              std::string::npos)
        << run.out;
    EXPECT_FALSE(veqtest::file_exists(dir / "t.veq"));
}

TEST(PackRefusals, UnreadableFile)
{
    SKIP_UNLESS_POSIX_TOOL("file modes and /proc");
    veqtest::TempDir dir;
    veqtest::write_tree(dir / "src", {{"a", "a"}});
    // Root reads any file whatever its mode, but not a sysctl without a
    // read bit.
    std::string unreadable = dir / "src/b";
    if (geteuid() == 0) {
        fs::create_symlink("/proc/sys/vm/drop_caches", unreadable);
    } else {
        veqtest::write_file(unreadable, "b");
        fs::permissions(unreadable, fs::perms::none);
    }
    veqtest::ToolOptions options;
    options.working_directory = dir.path();
    veqtest::ToolRun run = veqtest::run_packer({"src", "t.veq"}, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("\nError: cannot read src/b (Permission denied)\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(veqtest::names_in(dir.path()), (std::vector<std::string>{"src"}));
}

// Where the archive's disk stops a write: a file size limit, a full disk,
// a folder that takes no new file.
enum class Limit { file_size, full_disk, read_only };

struct WriteFailureCase {
    const char* label;
    Limit limit;
    const char* method;
};

// Stored, the archive's own writes fail; deflated, the large entry's
// temporary file beside the archive fails first, on the same disk, and the
// message still names the archive.
const WriteFailureCase write_failure_cases[] = {
    {"FileSizeLimitStored", Limit::file_size, "store"},
    {"FileSizeLimitDeflated", Limit::file_size, "deflate"},
    {"FullDiskStored", Limit::full_disk, "store"},
    {"FullDiskDeflated", Limit::full_disk, "deflate"},
    {"ReadOnlyFolderStored", Limit::read_only, "store"},
    {"ReadOnlyFolderDeflated", Limit::read_only, "deflate"},
};

// Bytes that deflate to about half their size: more than the small disk
// holds either way.
std::string half_compressible(size_t size)
{
    std::mt19937 random(23);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>('a' + random() % 16);
    return bytes;
}

class PackWriteFailure : public testing::TestWithParam<WriteFailureCase> {};

TEST_P(PackWriteFailure, NamesTheArchiveAndLeavesNothingBeside)
{
    const WriteFailureCase& failure = GetParam();
    veqtest::TempDir dir;
    std::string target_folder = dir / "disk";
    fs::create_directories(target_folder);
    veqtest::write_file(target_folder + "/t.veq", old_content);
    veqtest::ToolOptions options;
    std::unique_ptr<veqtest::SmallDisk> disk;
    std::string reason;
    switch (failure.limit) {
    case Limit::file_size:
        SKIP_UNLESS_POSIX_TOOL("RLIMIT_FSIZE is a POSIX resource limit");
        options.file_size_limit = 1l << 20;
        reason = "File too large";
        break;
    case Limit::full_disk:
        disk = std::make_unique<veqtest::SmallDisk>(target_folder, "1m");
        if (!disk->mounted())
            GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk->error();
        veqtest::write_file(target_folder + "/t.veq", old_content);
        reason = "No space left on device";
        break;
    case Limit::read_only:
        SKIP_UNLESS_POSIX_TOOL("how Wine words a read-only folder is its own");
        if (geteuid() == 0) {
            // Root writes into any folder whatever its mode, but not into
            // a file system mounted read-only.
            disk = std::make_unique<veqtest::SmallDisk>(target_folder, "1m");
            if (!disk->mounted())
                GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk->error();
            veqtest::write_file(target_folder + "/t.veq", old_content);
            if (!disk->remount_read_only())
                GTEST_SKIP() << "cannot remount the tmpfs read-only here";
            reason = "Read-only file system";
        } else {
            fs::permissions(target_folder, fs::perms::owner_read | fs::perms::owner_exec);
            reason = "Permission denied";
        }
        break;
    }
    veqtest::write_tree(dir / "src", {{"small", "abc"}, {"noise.bin", half_compressible(3u << 20)}});

    options.working_directory = dir.path();
    veqtest::ToolRun run =
        veqtest::run_packer({"-c", failure.method, "src", "disk/t.veq"}, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("\nError: cannot write disk/t.veq (" + reason + ")\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(veqtest::read_file(target_folder + "/t.veq"), old_content);
    EXPECT_EQ(veqtest::names_in(target_folder), (std::vector<std::string>{"t.veq"}));
    if (failure.limit == Limit::read_only && geteuid() != 0)
        fs::permissions(target_folder, fs::perms::owner_all);
}

INSTANTIATE_TEST_SUITE_P(Limits, PackWriteFailure, testing::ValuesIn(write_failure_cases),
                         [](const testing::TestParamInfo<WriteFailureCase>& info) {
                             return std::string(info.param.label);
                         });

} // namespace
