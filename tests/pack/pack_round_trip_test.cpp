// veqpack then unveq gives the same tree, for every generation, byte order,
// entry layout and method, on trees of the hard cases: empty and 1-byte
// files, tiny text files (which the decoder trial may take for another
// method), names at the generation's length limit, deep folders and a file
// large enough to be packed and unpacked in pieces. The archives are read
// without -m or -M, so their layout is detected as written.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "pack_tree.h"
#include "tool_system.h"

namespace {

using veqtest::Tree;

struct Shape {
    const char* name;
    std::vector<std::string> options;
    size_t longest_name;
};

const Shape shapes[] = {
    {"new", {}, 260},
    {"new_big_endian", {"-b"}, 260},
    {"new_marker_bytes", {"-x"}, 260},
    {"new_big_endian_marker_bytes", {"-b", "-x"}, 260},
    {"old_wide_names", {"-o"}, 128},
    {"old_short_names", {"-s"}, 16},
};

const char* const methods[] = {"deflate", "zlib", "lzw", "store"};

// A stored name of exactly `length` bytes, sorting after the other files
// (a name of the new generation's limit must not be among the first three
// entries of a table without marker bytes); folders keep each segment
// within what file systems take.
std::string name_of_length(size_t length)
{
    if (length <= 100)
        return "z" + std::string(length - 1, 'n');
    std::string folder = "z" + std::string(99, 'f');
    return folder + "/" + std::string(length - folder.size() - 1, 'n');
}

std::string mixed_content(size_t size)
{
    std::mt19937 random(7);
    std::string bytes;
    const char* words[] = {"texture ", "mesh ", "sound ", "level ", "\n"};
    while (bytes.size() < size) {
        if (random() % 4 == 0) {
            for (int index = 0; index < 64; ++index)
                bytes.push_back(static_cast<char>(random()));
        } else {
            bytes += words[random() % 5];
        }
    }
    bytes.resize(size);
    return bytes;
}

Tree hard_cases(size_t longest_name)
{
    Tree tree;
    tree["empty"] = "";
    tree["one"] = "1";
    for (int index = 0; index < 24; ++index)
        tree["t/" + std::to_string(index) + ".txt"] = "hi " + std::to_string(index) + "\n";
    tree[longest_name >= 20 ? "d1/d2/d3/d4/d5/d6/d7/d8/deep.txt" : "a/b/c/d/e/f/g.h"] = "deep\n";
    tree["big/large.bin"] = mixed_content(5u << 20);
    tree[name_of_length(longest_name)] = "at the limit\n";
    return tree;
}

class PackRoundTrip : public testing::TestWithParam<Shape> {};

TEST_P(PackRoundTrip, EveryMethodUnpacksToTheSameTree)
{
    const Shape& shape = GetParam();
    veqtest::TempDir dir;
    Tree tree = hard_cases(shape.longest_name);
    veqtest::write_tree(dir / "src", tree);
    for (const char* method : methods) {
        SCOPED_TRACE(method);
        std::string archive = std::string(method) + ".veq";
        std::vector<std::string> arguments = shape.options;
        arguments.insert(arguments.end(), {"-c", method, "src", archive});
        veqtest::pack(dir, arguments);
        veqtest::expect_archive_holds(dir, archive, tree);
    }
}

TEST_P(PackRoundTrip, EmptyFolderGivesAnEmptyArchive)
{
    veqtest::TempDir dir;
    std::filesystem::create_directories(dir / "src");
    std::vector<std::string> arguments = GetParam().options;
    arguments.insert(arguments.end(), {"src", "empty.veq"});
    veqtest::pack(dir, arguments);
    veqtest::expect_archive_holds(dir, "empty.veq", {});
}

INSTANTIATE_TEST_SUITE_P(Shapes, PackRoundTrip, testing::ValuesIn(shapes),
                         [](const testing::TestParamInfo<Shape>& info) {
                             return std::string(info.param.name);
                         });

// An old-generation archive starts with its first entry's data, which may
// look like the new generation's big-endian header or the XCompress
// container: the packer puts padding before it and the archive reads right.
TEST(PackOldGeneration, DataThatLooksLikeAnotherLayout)
{
    const std::string starts[] = {std::string("\0\0\0\1\0\0\0\5", 8), "\x0F\xF5\x12\xED"};
    for (const std::string& start : starts) {
        veqtest::TempDir dir;
        Tree tree = {{"a.bin", start + std::string(40, 'q')}, {"b.txt", "b"}};
        veqtest::write_tree(dir / "src", tree);
        veqtest::ToolRun run = veqtest::pack(dir, {"-o", "-c", "store", "src", "t.veq"});
        std::string out = veqtest::after_banner(run.out);
        EXPECT_NE(out.find("- the first bytes look like another layout: written after 12 bytes "
                           "of padding\n\n  offset"),
                  std::string::npos)
            << out;
        // The listing shows once, with the entries after the padding.
        EXPECT_EQ(out.find("  offset"), out.rfind("  offset"));
        char line[64];
        snprintf(line, sizeof line, "  0000000c %08zx %08zx stored   a.bin\n", tree["a.bin"].size(),
                 tree["a.bin"].size());
        EXPECT_NE(out.find(line), std::string::npos) << out;
        veqtest::expect_archive_holds(dir, "t.veq", tree);
    }
}

// A path below the packed folder as the packer prints it.
std::string printed_path(const std::string& relative)
{
    std::string path = "src/" + relative;
    if (veqtest::tool_is_windows())
        std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// The lines of the walk's report between "- read src" and "- write".
std::string skip_lines(const veqtest::ToolRun& run)
{
    std::string out = veqtest::after_banner(run.out);
    size_t start = out.find("- read src\n");
    size_t end = out.find("- write ");
    if (start == std::string::npos || end == std::string::npos || end < start)
        return "(no walk in)\n" + out;
    start += strlen("- read src\n");
    return out.substr(start, end - start);
}

// The walk leaves out hidden names (editors' swap and lock files among
// them), backups and the archive it writes, whichever path names that, each
// with a line, in the order of the walk.
TEST(PackWalk, LeavesOutHiddenNamesBackupsAndTheArchive)
{
    veqtest::TempDir dir;
    Tree packed = {{"a.txt", "a"}, {"sub/b.txt", "b"}};
    Tree tree = packed;
    for (const char* name : {".#a.txt", ".a.txt.swo", ".a.txt.swp", ".git/config", ".hidden",
                             "a.txt~", "sub/.DS_Store", "sub/b.txt~", "t.veq"})
        tree[name] = "left out";
    veqtest::write_tree(dir / "src", tree);
    const std::string expected = "- skip " + printed_path(".#a.txt") + " (a hidden name)\n"
                                 "- skip " + printed_path(".a.txt.swo") + " (a hidden name)\n"
                                 "- skip " + printed_path(".a.txt.swp") + " (a hidden name)\n"
                                 "- skip " + printed_path(".git") + " (a hidden name)\n"
                                 "- skip " + printed_path(".hidden") + " (a hidden name)\n"
                                 "- skip " + printed_path("a.txt~") + " (an editor's backup)\n"
                                 "- skip " + printed_path("sub/.DS_Store") + " (a hidden name)\n"
                                 "- skip " + printed_path("sub/b.txt~") + " (an editor's backup)\n"
                                 "- skip " + printed_path("t.veq") + " (the archive being written)\n";
    // The first run finds the old file at the target, the second its own
    // archive, under a path spelled otherwise (veqpack.exe takes no "." or
    // ".." in a path).
    const char* other_spelling = veqtest::tool_is_windows() ? "src\\t.veq" : "./src/../src/t.veq";
    for (const char* target : {"src/t.veq", other_spelling}) {
        SCOPED_TRACE(target);
        veqtest::ToolRun run = veqtest::pack(dir, {"src", target});
        EXPECT_EQ(skip_lines(run), expected);
        veqtest::expect_archive_holds(dir, "src/t.veq", packed);
    }
}

// The walk packs regular files: a link to a file is followed, a link to a
// folder (which may lead back up the tree) is not entered, and a dangling
// link, a named pipe and a socket are left out with a line each, never
// opened; a link or another name of the archive being written is left out
// too.
TEST(PackWalk, PacksRegularFilesOnly)
{
    SKIP_UNLESS_POSIX_TOOL("POSIX links, named pipes and sockets");
    veqtest::TempDir dir;
    Tree tree = {{"a.txt", "a"}, {"sub/b.txt", "b"}};
    veqtest::write_tree(dir / "src", tree);
    veqtest::write_file(dir / "t.veq", "an older archive");
    std::filesystem::create_symlink("a.txt", dir / "src/link_to_file");
    std::filesystem::create_directory_symlink("..", dir / "src/sub/loop");
    std::filesystem::create_symlink("nowhere", dir / "src/dangling");
    std::filesystem::create_symlink("../t.veq", dir / "src/link_to_archive");
    std::filesystem::create_hard_link(dir / "t.veq", dir / "src/other_name_of_archive");
    ASSERT_EQ(mkfifo((dir / "src/pipe").c_str(), 0644), 0);
    int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socket_path = dir / "src/socket";
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    memcpy(address.sun_path, socket_path.c_str(), socket_path.size());
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    veqtest::ToolRun run = veqtest::pack(dir, {"src", "t.veq"});
    close(listening);
    EXPECT_EQ(skip_lines(run), "- skip src/dangling (not a regular file)\n"
                               "- skip src/link_to_archive (the archive being written)\n"
                               "- skip src/other_name_of_archive (the archive being written)\n"
                               "- skip src/pipe (not a regular file)\n"
                               "- skip src/socket (not a regular file)\n");
    tree["link_to_file"] = "a";
    veqtest::expect_archive_holds(dir, "t.veq", tree);
}

// The workers pack side by side, but the archive's bytes are the same.
TEST(PackWorkers, ArchiveBytesDoNotDependOnTheirNumber)
{
    veqtest::TempDir dir;
    Tree tree = hard_cases(260);
    for (int index = 0; index < 40; ++index)
        tree["more/" + std::to_string(index)] = mixed_content(1000 + 3000 * index);
    veqtest::write_tree(dir / "src", tree);
    veqtest::pack(dir, {"-j", "1", "src", "one.veq"});
    veqtest::pack(dir, {"-j", "7", "src", "seven.veq"});
    EXPECT_TRUE(veqtest::read_file(dir / "one.veq") == veqtest::read_file(dir / "seven.veq"));
}

TEST(PackOutput, ListsEveryEntryAndReplacesTheTarget)
{
    veqtest::TempDir dir;
    veqtest::write_tree(dir / "src", {{"a.txt", std::string(200, 'a')}, {"b/c", "c"}});
    veqtest::write_file(dir / "t.veq", "an older archive");
    veqtest::ToolRun run = veqtest::pack(dir, {"src", "t.veq"});
    EXPECT_EQ(veqtest::after_banner(run.out),
              "- read src\n"
              "- write t.veq\n"
              "\n  offset   zipsize  filesize action   filename\n"
              "------------------------------------------------\n"
              "  0000000c 00000006 000000c8 packed   a.txt\n"
              "  00000012 00000001 00000001 stored   b\\c\n"
              "\n- 2 files in the archive\n");
    EXPECT_EQ(veqtest::names_in(dir.path()), (std::vector<std::string>{"src", "t.veq"}));
    veqtest::expect_archive_holds(dir, "t.veq", {{"a.txt", std::string(200, 'a')}, {"b/c", "c"}});
}

} // namespace
