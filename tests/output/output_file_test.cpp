// Writing entries: the overwrite question, replacing links without touching
// anything outside the output folder, and write failures. Each case runs the
// writer in a forked child, since a refusal or an error ends the process.
// The content comes in memory (a small entry) or, for the question and the
// links, also as a complete temporary file (a large entry, decoded before
// the question), which the writer links or renames into place.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "child_process.h"
#include "cli/checked_io.h"
#include "output/output_file.h"
#include "output/output_path.h"
#include "platform/platform.h"
#include "run_tool.h"

namespace {

namespace fs = std::filesystem;

const std::string question = "  the file already exists, do you want to overwrite it (y/N/a)? ";

std::string repeated(const std::string& text, size_t count)
{
    std::string result;
    for (size_t i = 0; i < count; ++i)
        result += text;
    return result;
}

// Writes each entry in turn with its content, as one run would.
struct Entry {
    std::string name;
    std::string content;
};

enum class Source { memory, temporary_file };

const Source both_sources[] = {Source::memory, Source::temporary_file};

std::string name_of(Source source)
{
    return source == Source::memory ? "InMemory" : "FromTemporaryFile";
}

// A complete temporary file in `folder` holding `content`, as a large entry
// leaves it; ends the child when it cannot be made.
PlatformTempFile temporary_file_with(const std::string& content, const char* folder = ".")
{
    PlatformTempFile temp;
    if (platform_temp_create(folder, &temp) != 0 ||
        !platform_write_all(temp.fd, reinterpret_cast<const uint8_t*>(content.data()),
                            static_cast<uint32_t>(content.size())))
        _exit(125);
    return temp;
}

// A temporary file is made in `temp_folder`, on the output's file system.
void write_entry(const Entry& entry, Source source, const char* temp_folder = ".")
{
    std::string name = entry.name;
    if (source == Source::memory) {
        write_output_file(name.data(), reinterpret_cast<const uint8_t*>(entry.content.data()),
                          static_cast<uint32_t>(entry.content.size()));
        return;
    }
    PlatformTempFile temp = temporary_file_with(entry.content, temp_folder);
    OutputContent content;
    content.temp = &temp;
    content.temp_length = entry.content.size();
    char path[output_path_capacity];
    write_output(path + rewrite_output_name(name.c_str(), path), &content);
}

void write_entries(const std::vector<Entry>& entries, Source source = Source::memory)
{
    reset_run_settings();
    for (const Entry& entry : entries)
        write_entry(entry, source);
}

veqtest::ToolRun run_writer(const std::string& folder, const std::vector<Entry>& entries,
                            std::optional<std::string> input, Source source = Source::memory)
{
    veqtest::ToolOptions options;
    options.working_directory = folder;
    options.input = std::move(input);
    return outputtest::run_in_child([&entries, source] { write_entries(entries, source); },
                                    options);
}

// Every name in `folder`, hidden ones included: a temporary file must
// never be left under a name of its own.
std::set<std::string> names_in(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        names.insert(item.path().filename().string());
    return names;
}

// The content of the file at `path`, or nullopt when nothing is there.
std::optional<std::string> content_at(const std::string& path)
{
    if (!veqtest::file_exists(path))
        return std::nullopt;
    return veqtest::read_file(path);
}

void make_file(const std::string& path, const std::string& content)
{
    fs::create_directories(fs::path(path).parent_path());
    veqtest::write_file(path, content);
}

struct QuestionCase {
    const char* label;
    std::vector<std::string> existing; // files made beforehand, each holding "old"
    std::vector<std::string> entries;  // written in order; entry i holds "new<i>"
    std::optional<std::string> input;  // nullopt: end of input at once
    int status;
    size_t questions;
    std::vector<std::pair<std::string, std::optional<std::string>>> afterwards;
};

std::ostream& operator<<(std::ostream& stream, const QuestionCase& question_case)
{
    return stream << question_case.label;
}

const std::vector<QuestionCase> question_cases = {
    {"NoFileNoQuestion", {}, {"textures/car/a.dds"}, std::nullopt, 0, 0,
     {{"textures/car/a.dds", "new0"}}},
    {"YesOverwrites", {"a"}, {"a"}, "Y\n", 0, 1, {{"a", "new0"}}},
    {"YesAsksAgainAtTheNextFile", {"a", "b"}, {"a", "b"}, "y\n", 1, 2,
     {{"a", "new0"}, {"b", "old"}}},
    {"YesTwice", {"a", "b"}, {"a", "b"}, "y\nY\n", 0, 2, {{"a", "new0"}, {"b", "new1"}}},
    {"LowercaseAllowsEverything", {"a", "b"}, {"a", "b"}, "a\n", 0, 1,
     {{"a", "new0"}, {"b", "new1"}}},
    {"UppercaseAllowsEverything", {"a", "b"}, {"a", "b"}, "A\n", 0, 1,
     {{"a", "new0"}, {"b", "new1"}}},
    {"WordAllAllowsEverything", {"a", "b"}, {"a", "b"}, "all\n", 0, 1,
     {{"a", "new0"}, {"b", "new1"}}},
    {"NoRefuses", {"a"}, {"a", "b"}, "n\n", 1, 1, {{"a", "old"}, {"b", std::nullopt}}},
    {"WordNoRefuses", {"a"}, {"a", "b"}, "no\n", 1, 1, {{"a", "old"}, {"b", std::nullopt}}},
    {"EnterRefuses", {"a"}, {"a", "b"}, "\n", 1, 1, {{"a", "old"}, {"b", std::nullopt}}},
    {"EndOfInputRefuses", {"a"}, {"a", "b"}, std::nullopt, 1, 1,
     {{"a", "old"}, {"b", std::nullopt}}},
    {"LeadingBlankRefuses", {"a"}, {"a"}, " y\n", 1, 1, {{"a", "old"}}},
    {"LongLineAnswersTheNextQuestionToo", {"a", "b", "c"}, {"a", "b", "c"},
     "yyyyyyyyyyyyyyyn\n", 1, 2, {{"a", "new0"}, {"b", "old"}, {"c", "old"}}},
    {"LongLineRestAllowsEverything", {"a", "b", "c"}, {"a", "b", "c"}, "yxxxxxxxxxxxxxxa\n", 0,
     2, {{"a", "new0"}, {"b", "new1"}, {"c", "new2"}}},
    // Fifteen characters fill the buffer, so the newline is the next answer.
    {"FifteenCharactersLeaveTheNewline", {"a", "b"}, {"a", "b"}, "yxxxxxxxxxxxxxx\n", 1, 2,
     {{"a", "new0"}, {"b", "old"}}},
    {"BackslashNameAsksAboutSlashPath", {"dir/a.txt"}, {"dir\\a.txt"}, "y\n", 0, 1,
     {{"dir/a.txt", "new0"}}},
    {"DrivePrefixAsksAboutTheWrittenFile", {"data/x.bin"}, {"C:\\data\\x.bin"}, "n\n", 1, 1,
     {{"data/x.bin", "old"}, {"C__data", std::nullopt}}},
    {"DrivePrefixWritesBelowTheDrive", {}, {"C:\\data\\x.bin"}, std::nullopt, 0, 0,
     {{"data/x.bin", "new0"}, {"C__data", std::nullopt}}},
    {"LeadingDotDotAsksAboutTheWrittenFile", {"x.dds"}, {"..\\x.dds"}, "y\n", 0, 1,
     {{"x.dds", "new0"}}},
    {"DotDotSegmentAsksAboutTheWrittenFile", {"a/__/b"}, {"a/../b"}, "y\n", 0, 1,
     {{"a/__/b", "new0"}, {"b", std::nullopt}}},
};

class OverwriteQuestion : public ::testing::TestWithParam<QuestionCase> {};

TEST_P(OverwriteQuestion, AsksAboutExistingFilesOnly)
{
    const QuestionCase& expected = GetParam();
    for (Source source : both_sources) {
        SCOPED_TRACE(name_of(source));
        veqtest::TempDir output;
        for (const std::string& path : expected.existing)
            make_file(output / path, "old");
        std::vector<Entry> entries;
        for (size_t i = 0; i < expected.entries.size(); ++i)
            entries.push_back({expected.entries[i], "new" + std::to_string(i)});

        veqtest::ToolRun run = run_writer(output.path(), entries, expected.input, source);

        EXPECT_EQ(run.status, expected.status);
        EXPECT_EQ(run.out, repeated(question, expected.questions));
        EXPECT_EQ(run.err, "");
        for (const auto& [path, content] : expected.afterwards)
            EXPECT_EQ(content_at(output / path), content) << path;
        for (const std::string& name : names_in(output.path()))
            EXPECT_NE(name.rfind(".unveq-", 0), 0u) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, OverwriteQuestion, ::testing::ValuesIn(question_cases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(OutputFile, ZeroLengthEntryTruncatesToAnEmptyFile)
{
    veqtest::TempDir output;
    make_file(output / "empty.bin", "old");
    veqtest::ToolOptions options;
    options.working_directory = output.path();
    veqtest::ToolRun run = outputtest::run_in_child(
        [] {
            reset_run_settings();
            settings.overwrite_all = 1;
            char name[] = "empty.bin";
            write_output_file(name, nullptr, 0);
        },
        options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(content_at(output / "empty.bin"), "");
}

// A folder at the final path cannot be written: the run ends with the
// system's reason. The question is asked only about a folder that was there
// before the entry; a name that ends in a separator, "." or ".." names a
// folder that the entry's own folder making creates, and nothing existed
// when the entry came.
struct FolderCase {
    const char* label;
    std::vector<std::string> existing_folders;
    std::string entry;
    size_t questions;
    std::vector<std::string> folders_afterwards;
};

std::ostream& operator<<(std::ostream& stream, const FolderCase& folder_case)
{
    return stream << folder_case.label;
}

const std::vector<FolderCase> folder_cases = {
    {"ExistingFolderIsAskedAbout", {"a.txt"}, "a.txt", 1, {"a.txt"}},
    {"ExistingFolderWithTrailingSeparator", {"dir/aab/out"}, "dir\\aab\\out\\", 1,
     {"dir/aab/out"}},
    {"TrailingSeparatorNamesANewFolder", {}, "dir\\aab\\out\\", 0, {"dir/aab/out"}},
    {"TrailingSeparatorBelowAnExistingFolder", {"dir"}, "dir/new/", 0, {"dir/new"}},
    {"DotDotLastNamesANewFolder", {}, "a/..", 0, {"a"}},
    {"DotLastNamesANewFolder", {}, "d\\.", 0, {"d"}},
};

class FolderAtTheFinalPath : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderAtTheFinalPath, IsAnErrorAskedAboutOnlyWhenItWasThere)
{
    const FolderCase& expected = GetParam();
    for (Source source : both_sources) {
        SCOPED_TRACE(name_of(source));
        veqtest::TempDir output;
        for (const std::string& folder : expected.existing_folders)
            fs::create_directories(output / folder);
        // "y" to a question that should not come would show as a question.
        veqtest::ToolRun run =
            run_writer(output.path(), {{expected.entry, "new"}}, "y\n", source);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, repeated(question, expected.questions));
        EXPECT_EQ(run.err, "\nError: Is a directory\n");
        for (const std::string& folder : expected.folders_afterwards)
            EXPECT_TRUE(fs::is_directory(output / folder)) << folder;
        for (const std::string& name : names_in(output.path()))
            EXPECT_NE(name.rfind(".unveq-", 0), 0u) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(OutputFile, FolderAtTheFinalPath, ::testing::ValuesIn(folder_cases),
                         [](const auto& info) { return std::string(info.param.label); });

// A temporary file on another file system than the output (a large entry
// whose folder did not exist, below a mount point) cannot be linked or
// renamed there: it is copied, into a new file or beside the one it
// replaces. /dev/shm is a tmpfs where there is one.
TEST(OutputFile, TemporaryFileOnAnotherFileSystemIsCopied)
{
    veqtest::TempDir output;
    struct stat shm_status, output_status;
    if (stat("/dev/shm", &shm_status) != 0 || stat(output.path().c_str(), &output_status) != 0 ||
        shm_status.st_dev == output_status.st_dev || access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no writable /dev/shm on another file system";
    make_file(output / "old.txt", "old");
    veqtest::ToolOptions options;
    options.working_directory = output.path();
    options.input = "a\n";
    veqtest::ToolRun run = outputtest::run_in_child(
        [] {
            reset_run_settings();
            for (const char* name : {"new.txt", "old.txt"}) {
                PlatformTempFile temp = temporary_file_with(std::string(name) + " content",
                                                            "/dev/shm");
                OutputContent content;
                content.temp = &temp;
                content.temp_length = strlen(name) + 8;
                char path[16];
                snprintf(path, sizeof path, "%s", name);
                write_output(path, &content);
            }
        },
        options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, question);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(content_at(output / "new.txt"), "new.txt content");
    EXPECT_EQ(content_at(output / "old.txt"), "old.txt content");
    EXPECT_EQ(names_in(output.path()), (std::set<std::string>{"new.txt", "old.txt"}));
}

// An output folder next to a folder the links point into.
class OutputLinks : public ::testing::TestWithParam<Source> {
protected:
    void SetUp() override
    {
        fs::create_directory(inside);
        make_file(outside + "/target.txt", "outside target");
        make_file(outside + "/hard_target.txt", "outside hard");
        fs::create_symlink(outside + "/target.txt", inside + "/link.txt");
        fs::create_symlink(outside + "/missing.txt", inside + "/dangling.txt");
        fs::create_hard_link(outside + "/hard_target.txt", inside + "/hard.txt");
    }

    // True when `path` is a regular file with no other name.
    static bool is_single_regular_file(const std::string& path)
    {
        struct stat status;
        return lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
               status.st_nlink == 1;
    }

    void expect_outside_unchanged()
    {
        EXPECT_EQ(content_at(outside + "/target.txt"), "outside target");
        EXPECT_EQ(content_at(outside + "/hard_target.txt"), "outside hard");
        EXPECT_EQ(content_at(outside + "/missing.txt"), std::nullopt);
        EXPECT_EQ(fs::hard_link_count(outside + "/target.txt"), 1u);
    }

    // Writes `entry` in inside/, every overwrite allowed, as an unprivileged
    // user: the superuser ignores folder and file permissions. A temporary
    // file is made in /tmp, which that user may write.
    veqtest::ToolRun write_unprivileged(const Entry& entry)
    {
        const uid_t unprivileged_user = 65534;
        veqtest::ToolOptions options;
        options.working_directory = inside;
        Source source = GetParam();
        return outputtest::run_in_child(
            [&entry, source] {
                if (geteuid() == 0 && setuid(unprivileged_user) != 0)
                    throw std::runtime_error("setuid failed");
                reset_run_settings();
                settings.overwrite_all = 1;
                // A folder every user may write in, for the temporary file.
                write_entry(entry, source, "/tmp");
            },
            options);
    }

    veqtest::TempDir sandbox;
    const std::string inside = sandbox / "inside";
    const std::string outside = sandbox / "outside";
};

TEST_P(OutputLinks, LinksAreReplacedByNewFiles)
{
    veqtest::ToolRun run = run_writer(
        inside, {{"link.txt", "new link"}, {"dangling.txt", "new dangling"}, {"hard.txt", "new hard"}},
        "a\n", GetParam());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, question);
    EXPECT_EQ(run.err, "");
    expect_outside_unchanged();
    for (const char* name : {"link.txt", "dangling.txt", "hard.txt"})
        EXPECT_TRUE(is_single_regular_file(inside + "/" + name)) << name;
    EXPECT_EQ(content_at(inside + "/link.txt"), "new link");
    EXPECT_EQ(content_at(inside + "/dangling.txt"), "new dangling");
    EXPECT_EQ(content_at(inside + "/hard.txt"), "new hard");
}

TEST_P(OutputLinks, DanglingLinkCountsAsAnExistingFile)
{
    veqtest::ToolRun run = run_writer(inside, {{"dangling.txt", "new"}}, "n\n", GetParam());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, question);
    EXPECT_EQ(run.err, "");
    expect_outside_unchanged();
    EXPECT_TRUE(fs::is_symlink(inside + "/dangling.txt"));
}

// The output folder may be reached through links the user made; only the
// final component is never written through.
TEST_P(OutputLinks, LinkedFolderOnTheWayIsFollowed)
{
    fs::create_directory(outside + "/folder");
    fs::create_directory_symlink(outside + "/folder", inside + "/linked");
    veqtest::ToolRun run =
        run_writer(inside, {{"linked\\sub\\f.txt", "new"}}, std::nullopt, GetParam());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(content_at(outside + "/folder/sub/f.txt"), "new");
}

// A hard link that cannot be removed (its folder is read-only) must not be
// truncated through.
TEST_P(OutputLinks, UnremovableHardLinkIsAnError)
{
    fs::permissions(sandbox.path(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
    fs::permissions(inside + "/hard.txt", fs::perms::owner_read | fs::perms::owner_write |
                                              fs::perms::group_read | fs::perms::group_write |
                                              fs::perms::others_read | fs::perms::others_write);
    fs::permissions(inside, fs::perms::owner_read | fs::perms::owner_exec |
                                fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    veqtest::ToolRun run = write_unprivileged({"hard.txt", "new"});
    fs::permissions(inside, fs::perms::owner_all);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "\nError: Permission denied\n");
    expect_outside_unchanged();
}

// A file the user may not write is not replaced, even where its folder
// would let a new file be renamed over it: the run ends as a plain open
// would end it.
TEST_P(OutputLinks, ReadOnlyFileIsAnError)
{
    make_file(inside + "/locked.txt", "locked");
    fs::permissions(inside, fs::perms::all);
    fs::permissions(inside + "/locked.txt",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    veqtest::ToolRun run = write_unprivileged({"locked.txt", "new"});
    fs::permissions(inside, fs::perms::owner_all);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "\nError: Permission denied\n");
    EXPECT_EQ(content_at(inside + "/locked.txt"), "locked");
}

// Where no file can be made beside it (the folder is read-only), a file the
// user may write is written in place, as a plain open and write would.
TEST_P(OutputLinks, WritableFileInReadOnlyFolderIsWrittenInPlace)
{
    make_file(inside + "/open.txt", "old");
    // The child keeps the superuser's group, so group and others get the
    // same permissions.
    fs::permissions(inside + "/open.txt", fs::perms::owner_all | fs::perms::group_read |
                                              fs::perms::group_write | fs::perms::others_read |
                                              fs::perms::others_write);
    fs::permissions(inside, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    veqtest::ToolRun run = write_unprivileged({"open.txt", "new content"});
    fs::permissions(inside, fs::perms::owner_all);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(content_at(inside + "/open.txt"), "new content");
    EXPECT_EQ(names_in(inside), (std::set<std::string>{"open.txt", "link.txt", "dangling.txt",
                                                       "hard.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Sources, OutputLinks, ::testing::ValuesIn(both_sources),
                         [](const auto& info) { return name_of(info.param); });

// Another program may leave a named pipe or a socket at the path of a file
// to be written. It counts as an existing file, like a link, and once
// replacing is allowed a new regular file takes its place; opening the pipe
// for writing would wait for a reader forever. The child is killed after
// hang_guard_seconds, far longer than a run takes, so a hang fails the test
// instead of stalling it.
enum class SpecialFile { Fifo, Socket };

struct SpecialFileCase {
    const char* label;
    SpecialFile kind;
    std::string input;
    int status;
    bool replaced;
};

std::ostream& operator<<(std::ostream& stream, const SpecialFileCase& special_case)
{
    return stream << special_case.label;
}

void make_special_file(const std::string& path, SpecialFile kind)
{
    if (kind == SpecialFile::Fifo) {
        if (mkfifo(path.c_str(), 0666) != 0)
            throw std::runtime_error("mkfifo failed");
        return;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error("socket path too long");
    path.copy(address.sun_path, path.size());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        close(fd);
    if (!bound)
        throw std::runtime_error("cannot make a socket file");
}

bool is_regular_file(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

const std::vector<SpecialFileCase> special_file_cases = {
    {"FifoReplacedAfterYes", SpecialFile::Fifo, "y\n", 0, true},
    {"FifoReplacedAfterAll", SpecialFile::Fifo, "a\n", 0, true},
    {"FifoKeptAfterNo", SpecialFile::Fifo, "n\n", 1, false},
    {"SocketReplacedAfterYes", SpecialFile::Socket, "y\n", 0, true},
    {"SocketKeptAfterNo", SpecialFile::Socket, "n\n", 1, false},
};

class SpecialFileAtTheFinalPath
    : public ::testing::TestWithParam<std::tuple<SpecialFileCase, Source>> {};

TEST_P(SpecialFileAtTheFinalPath, IsAskedAboutAndReplacedWithoutBlocking)
{
    const SpecialFileCase& expected = std::get<0>(GetParam());
    const unsigned hang_guard_seconds = 10;
    veqtest::TempDir output;
    const std::string path = output / "a.txt";
    make_special_file(path, expected.kind);
    veqtest::ToolOptions options;
    options.working_directory = output.path();
    options.input = expected.input;
    veqtest::ToolRun run = outputtest::run_in_child(
        [source = std::get<1>(GetParam())] {
            alarm(hang_guard_seconds);
            write_entries({{"a.txt", "new"}}, source);
        },
        options);
    EXPECT_EQ(run.status, expected.status);
    EXPECT_EQ(run.out, question);
    EXPECT_EQ(run.err, "");
    // Reading a pipe that was left in place would wait for a writer.
    ASSERT_EQ(is_regular_file(path), expected.replaced);
    if (expected.replaced) {
        EXPECT_EQ(content_at(path), "new");
    }
}

INSTANTIATE_TEST_SUITE_P(OutputFile, SpecialFileAtTheFinalPath,
                         ::testing::Combine(::testing::ValuesIn(special_file_cases),
                                            ::testing::ValuesIn(both_sources)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) +
                                    name_of(std::get<1>(info.param));
                         });

struct SizeLimitCase {
    const char* label;
    size_t entry_size;
    bool replaces; // a file is there already, and the user allows replacing it
    int status;
    const char* err;
};

std::ostream& operator<<(std::ostream& stream, const SizeLimitCase& size_case)
{
    return stream << size_case.label;
}

// The child may write 1000 bytes to any file. A failed write leaves no file
// of the entry, and a file it was to replace keeps its old content.
const std::vector<SizeLimitCase> size_limit_cases = {
    {"BelowTheLimit", 1000, false, 0, ""},
    {"JustAboveTheLimit", 2000, false, 1, "\nError: File too large\n"},
    {"WriteFails", 1 << 20, false, 1, "\nError: File too large\n"},
    {"ReplacingBelowTheLimit", 1000, true, 0, ""},
    {"ReplacingWriteFails", 1 << 20, true, 1, "\nError: File too large\n"},
};

class OutputWriteFailure : public ::testing::TestWithParam<SizeLimitCase> {};

TEST_P(OutputWriteFailure, IsReportedAsAnError)
{
    const SizeLimitCase& expected = GetParam();
    veqtest::TempDir output;
    const std::string content(expected.entry_size, 'x');
    if (expected.replaces)
        make_file(output / "big.bin", "old");
    veqtest::ToolOptions options;
    options.working_directory = output.path();
    options.file_size_limit = 1000;
    options.input = "y\n";
    veqtest::ToolRun run =
        outputtest::run_in_child([&content] { write_entries({{"big.bin", content}}); }, options);
    EXPECT_EQ(run.status, expected.status);
    EXPECT_EQ(run.out, expected.replaces ? question : "");
    EXPECT_EQ(run.err, expected.err);
    std::optional<std::string> left = expected.status == 0 ? content
                                      : expected.replaces ? std::optional<std::string>("old")
                                                          : std::nullopt;
    EXPECT_EQ(content_at(output / "big.bin"), left);
    EXPECT_EQ(names_in(output.path()),
              left ? std::set<std::string>{"big.bin"} : std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(FileSizeLimit, OutputWriteFailure, ::testing::ValuesIn(size_limit_cases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
