// The platform layer's temporary files and copies (platform.h): a temporary
// file shows under no name until it is placed; linking it never replaces
// anything; renaming it over a name replaces whatever is there but a folder,
// without writing through links; discarding it leaves nothing; a copy
// between files tells a short source from a failed write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "child_process.h"
#include "platform/platform.h"
#include "run_tool.h"

namespace {

namespace fs = std::filesystem;
using veqtest::TempDir;

std::set<std::string> names_in(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        names.insert(item.path().filename().string());
    return names;
}

PlatformTempFile temp_with(const std::string& folder, const std::string& content)
{
    PlatformTempFile temp;
    EXPECT_EQ(platform_temp_create(folder.c_str(), &temp), 0) << strerror(errno);
    EXPECT_TRUE(platform_write_all(temp.fd, reinterpret_cast<const uint8_t*>(content.data()),
                                   static_cast<uint32_t>(content.size())));
    return temp;
}

bool is_single_regular_file(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1;
}

// Every test of temporary files runs twice: with unnamed files where the
// system makes them, and with the hidden names used where it cannot.
enum class Naming { unnamed_where_possible, hidden_names };

std::string name_of(Naming naming)
{
    return naming == Naming::hidden_names ? "HiddenNames" : "UnnamedWherePossible";
}

class TempFileTest : public ::testing::Test {
protected:
    void use(Naming naming) { platform_allow_unnamed_temp_files(naming != Naming::hidden_names); }
    void TearDown() override { platform_allow_unnamed_temp_files(true); }
};

class TemporaryFile : public TempFileTest, public ::testing::WithParamInterface<Naming> {
protected:
    void SetUp() override { use(GetParam()); }
};

TEST_P(TemporaryFile, ShowsNoNameUntilLinkedAndStaysWhenPlaced)
{
    TempDir dir;
    PlatformTempFile temp = temp_with(dir.path(), "content");
    // An unnamed file, or one hidden name.
    for (const std::string& name : names_in(dir.path()))
        EXPECT_EQ(name.rfind(".unveq-", 0), 0u) << name;
    ASSERT_EQ(platform_temp_link(&temp, (dir / "placed.txt").c_str()), 0) << strerror(errno);
    EXPECT_EQ(platform_temp_discard(&temp), 0);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"placed.txt"}));
    EXPECT_EQ(veqtest::read_file(dir / "placed.txt"), "content");
    EXPECT_TRUE(is_single_regular_file(dir / "placed.txt"));
}

TEST_P(TemporaryFile, DiscardLeavesNothing)
{
    TempDir dir;
    PlatformTempFile temp = temp_with(dir.path(), "content");
    EXPECT_EQ(platform_temp_discard(&temp), 0);
    EXPECT_EQ(temp.fd, -1);
    EXPECT_TRUE(names_in(dir.path()).empty());
    EXPECT_EQ(platform_temp_discard(&temp), 0); // a second time does nothing
}

TEST_P(TemporaryFile, CreateInAMissingFolderFails)
{
    TempDir dir;
    PlatformTempFile temp;
    EXPECT_EQ(platform_temp_create((dir / "missing").c_str(), &temp), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(temp.fd, -1);
}

// A run may end through exit() with temporary files still open (an error,
// a refused overwrite, entries prepared ahead): none stays behind.
TEST_P(TemporaryFile, ExitLeavesNothing)
{
    TempDir dir;
    veqtest::ToolOptions options;
    options.working_directory = dir.path();
    Naming naming = GetParam();
    veqtest::ToolRun run = outputtest::run_in_child(
        [naming] {
            platform_allow_unnamed_temp_files(naming != Naming::hidden_names);
            PlatformTempFile first, second;
            if (platform_temp_create(".", &first) != 0 || platform_temp_create(".", &second) != 0)
                exit(3);
            exit(1);
        },
        options);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(names_in(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Naming, TemporaryFile,
                         ::testing::Values(Naming::unnamed_where_possible, Naming::hidden_names),
                         [](const auto& info) { return name_of(info.param); });

// What is at the target name before placing, made in `dir`.
struct Occupant {
    const char* label;
    std::function<void(const TempDir& dir)> make;
    int link_errno;    // platform_temp_link: always refused
    int replace_errno; // platform_temp_replace: 0 when it takes the place
};

std::ostream& operator<<(std::ostream& stream, const Occupant& occupant)
{
    return stream << occupant.label;
}

const Occupant occupants[] = {
    {"File", [](const TempDir& dir) { veqtest::write_file(dir / "target", "old"); }, EEXIST, 0},
    {"SymbolicLink",
     [](const TempDir& dir) {
         veqtest::write_file(dir / "elsewhere", "elsewhere");
         fs::create_symlink(dir / "elsewhere", dir / "target");
     },
     EEXIST, 0},
    {"DanglingLink",
     [](const TempDir& dir) { fs::create_symlink(dir / "missing", dir / "target"); }, EEXIST,
     0},
    {"HardLinkedFile",
     [](const TempDir& dir) {
         veqtest::write_file(dir / "elsewhere", "elsewhere");
         fs::create_hard_link(dir / "elsewhere", dir / "target");
     },
     EEXIST, 0},
    {"Fifo", [](const TempDir& dir) { ASSERT_EQ(mkfifo((dir / "target").c_str(), 0666), 0); },
     EEXIST, 0},
    {"EmptyFolder", [](const TempDir& dir) { fs::create_directory(dir / "target"); }, EEXIST,
     EISDIR},
    {"Folder",
     [](const TempDir& dir) {
         fs::create_directory(dir / "target");
         veqtest::write_file(dir / "target/inside", "inside");
     },
     EEXIST, EISDIR},
};

class PlacingOver : public TempFileTest,
                    public ::testing::WithParamInterface<std::tuple<Occupant, Naming>> {
protected:
    void SetUp() override { use(std::get<1>(GetParam())); }
};

TEST_P(PlacingOver, LinkRefusesAndReplaceTakesThePlaceOfAnythingButAFolder)
{
    const Occupant& occupant = std::get<0>(GetParam());
    TempDir dir;
    occupant.make(dir);
    std::set<std::string> before = names_in(dir.path());
    const std::string target = dir / "target";

    PlatformTempFile temp = temp_with(dir.path(), "new");
    EXPECT_EQ(platform_temp_link(&temp, target.c_str()), -1);
    EXPECT_EQ(errno, occupant.link_errno);

    int replaced = platform_temp_replace(&temp, target.c_str());
    int replace_errno = replaced == 0 ? 0 : errno;
    EXPECT_EQ(replace_errno, occupant.replace_errno);
    EXPECT_EQ(platform_temp_discard(&temp), 0);
    EXPECT_EQ(names_in(dir.path()), before);
    if (occupant.replace_errno == 0) {
        EXPECT_TRUE(is_single_regular_file(target));
        EXPECT_EQ(veqtest::read_file(target), "new");
    } else {
        EXPECT_TRUE(fs::is_directory(target));
    }
    // Nothing was written through a link.
    if (fs::exists(dir / "elsewhere")) {
        EXPECT_EQ(veqtest::read_file(dir / "elsewhere"), "elsewhere");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Occupants, PlacingOver,
    ::testing::Combine(::testing::ValuesIn(occupants),
                       ::testing::Values(Naming::unnamed_where_possible, Naming::hidden_names)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).label) + name_of(std::get<1>(info.param));
    });

TEST(PlatformProbeOverwrite, SaysWhatAPlainOpenWouldRefuse)
{
    TempDir dir;
    EXPECT_EQ(platform_probe_overwrite((dir / "nothing").c_str()), 0);
    fs::create_directory(dir / "folder");
    EXPECT_EQ(platform_probe_overwrite((dir / "folder").c_str()), -1);
    EXPECT_EQ(errno, EISDIR);
    veqtest::write_file(dir / "file", "file");
    EXPECT_EQ(platform_probe_overwrite((dir / "file").c_str()), 0);
    EXPECT_EQ(veqtest::read_file(dir / "file"), "file");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0666), 0);
    EXPECT_EQ(platform_probe_overwrite((dir / "fifo").c_str()), 0); // replaced, never opened
}

TEST(PlatformCopyRange, CopiesARangeAndTellsAShortSource)
{
    TempDir dir;
    std::string source_bytes(300000, '\0');
    for (size_t i = 0; i < source_bytes.size(); ++i)
        source_bytes[i] = static_cast<char>(i * 7 + i / 251);
    veqtest::write_file(dir / "source", source_bytes);
    FILE* source = fopen((dir / "source").c_str(), "rb");
    ASSERT_NE(source, nullptr);
    int source_fd = platform_file_descriptor(source);

    PlatformTempFile copy = temp_with(dir.path(), "");
    bool write_failed = true;
    EXPECT_EQ(platform_copy_range(source_fd, 1000, copy.fd, 200000, &write_failed), 200000u);
    EXPECT_FALSE(write_failed);
    // The source's own position is not used or moved.
    EXPECT_EQ(ftell(source), 0);
    // Past the end of the source: only what is there.
    EXPECT_EQ(platform_copy_range(source_fd, 250000, copy.fd, 100000, &write_failed), 50000u);
    EXPECT_FALSE(write_failed);
    ASSERT_EQ(platform_temp_link(&copy, (dir / "copy").c_str()), 0);
    EXPECT_EQ(platform_temp_discard(&copy), 0);
    EXPECT_TRUE(veqtest::read_file(dir / "copy") ==
                source_bytes.substr(1000, 200000) + source_bytes.substr(250000));
    fclose(source);
}

// The child may write 100000 bytes to a file: the copy stops there and says
// that writing failed, with the system's reason.
TEST(PlatformCopyRange, TellsAFailedWrite)
{
    TempDir dir;
    veqtest::write_file(dir / "source", std::string(300000, 's'));
    veqtest::ToolOptions options;
    options.working_directory = dir.path();
    options.file_size_limit = 100000;
    veqtest::ToolRun run = outputtest::run_in_child(
        [] {
            FILE* source = fopen("source", "rb");
            PlatformTempFile copy;
            if (source == nullptr || platform_temp_create(".", &copy) != 0)
                exit(3);
            bool write_failed = false;
            uint64_t copied =
                platform_copy_range(platform_file_descriptor(source), 0, copy.fd, 300000,
                                    &write_failed);
            printf("%llu %d %s", static_cast<unsigned long long>(copied), write_failed ? 1 : 0,
                   strerror(errno));
        },
        options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "100000 1 " + std::string(strerror(EFBIG)));
}

} // namespace
