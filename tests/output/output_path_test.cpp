// Path rewriting of entry names: the examples as one table, each run in a
// fresh directory to see which directories it makes, and a property test
// over random names made of the characters the rewriting cares about.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "output/output_path.h"
#include "run_tool.h"
#include "windows_names.h"

namespace {

namespace fs = std::filesystem;

// Enters `path` for the lifetime of the object and goes back afterwards.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::string& path) : previous_(fs::current_path())
    {
        fs::current_path(path);
    }
    ~CurrentDirectory() { fs::current_path(previous_); }
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

private:
    fs::path previous_;
};

// Every directory below `root`, as paths relative to it.
std::set<std::string> directories_below(const std::string& root)
{
    std::set<std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_directory())
            found.insert(fs::relative(entry.path(), root).string());
    }
    return found;
}

struct RewriteCase {
    const char* label;
    std::string name;
    std::string rewritten; // the whole path buffer afterwards
    int start;
    std::set<std::string> directories;
};

// Rewrites `name` as the writer does, into a path buffer of its own.
struct Rewritten {
    std::string path;
    int start;
};

Rewritten rewritten_name(const std::string& name, const OutputNameRules& rules)
{
    char path[output_path_capacity];
    int start = rewrite_output_name(name.c_str(), path, rules);
    return {path, start};
}

std::ostream& operator<<(std::ostream& stream, const RewriteCase& rewrite_case)
{
    return stream << rewrite_case.label;
}

const std::vector<RewriteCase> rewrite_cases = {
    {"NestedForwardSlashes", "textures/car/a.dds", "textures/car/a.dds", 0,
     {"textures", "textures/car"}},
    {"NestedBackslashes", "textures\\car\\a.dds", "textures/car/a.dds", 0,
     {"textures", "textures/car"}},
    {"DotDotSegment", "a/../b.dds", "a/__/b.dds", 0, {"a", "a/__"}},
    {"DotDotSegmentsBackslashed", "a\\..\\..\\b", "a/__/__/b", 0, {"a", "a/__", "a/__/__"}},
    {"LeadingDotDot", "..\\x.dds", "___x.dds", 3, {}},
    {"AbsolutePath", "/etc/passwd", "_etc/passwd", 1, {"etc"}},
    {"DrivePrefix", "C:\\data\\x.bin", "C__data/x.bin", 3, {"data"}},
    {"TextBeforeColonKept", "ab:/x/y", "ab__x/y", 4, {"x"}},
    {"SeparatorBeforeColonKept", "a\\b:c\\d", "a\\b_c/d", 4, {"c"}},
    {"OnlyFirstColonIsDrive", "a:b:c/d", "a_b:c/d", 2, {"b:c"}},
    {"DoubledColon", "C::x", "C__x", 3, {}},
    {"LeadingBlanksAndDots", " \t.x", "___x", 3, {}},
    {"LastSegmentDotDotKept", "a/..", "a/..", 0, {"a"}},
    {"DotAndTripleDotKept", "x/./.../y", "x/./.../y", 0, {"x", "x/..."}},
    {"DoubledSeparator", "a//b", "a//b", 0, {"a"}},
    {"TrailingSeparator", "dir/", "dir/", 0, {"dir"}},
    {"NoSeparators", "plain.txt", "plain.txt", 0, {}},
    {"Empty", "", "", 0, {}},
    {"OnlyUnsafeCharacters", "/..", "___", 3, {}},
};

class RewriteOutputPath : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteOutputPath, RewritesAndMakesTheDirectories)
{
    const RewriteCase& expected = GetParam();
    veqtest::TempDir output;
    char path[output_path_capacity];
    int start;
    {
        CurrentDirectory inside(output.path());
        start = rewrite_output_path(expected.name.c_str(), path);
    }
    EXPECT_EQ(std::string(path), expected.rewritten);
    EXPECT_EQ(start, expected.start);
    EXPECT_EQ(directories_below(output.path()), expected.directories);
}

TEST_P(RewriteOutputPath, NameRewritingAloneMakesNothing)
{
    const RewriteCase& expected = GetParam();
    veqtest::TempDir output;
    Rewritten rewritten;
    {
        CurrentDirectory inside(output.path());
        rewritten = rewritten_name(expected.name, posix_name_rules);
    }
    EXPECT_EQ(rewritten.path, expected.rewritten);
    EXPECT_EQ(rewritten.start, expected.start);
    EXPECT_TRUE(directories_below(output.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Examples, RewriteOutputPath, ::testing::ValuesIn(rewrite_cases),
                         [](const auto& info) { return std::string(info.param.label); });

// A xorshift generator from a fixed seed, so that a failure repeats.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t operator()()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }

private:
    uint64_t state_;
};

// Names of up to 12 characters drawn from separators, dots, colons, blanks
// and two letters.
std::vector<std::string> random_names(size_t count)
{
    const char alphabet[] = {'/', '\\', '.', '.', ':', ' ', '\t', 'a', 'b'};
    Random next(0x2545F4914F6CDD1Dull);
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) {
        std::string name(next() % 13, ' ');
        for (char& character : name)
            character = alphabet[next() % sizeof alphabet];
        names.push_back(name);
    }
    return names;
}

std::string real_path(const std::string& path)
{
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr)
        throw std::runtime_error("realpath failed for " + path);
    return resolved;
}

bool is_at_or_below(const std::string& path, const std::string& folder)
{
    return path == folder || path.compare(0, folder.size() + 1, folder + "/") == 0;
}

// The output folder is one level below a folder of its own, so that anything
// made above the output folder would show up there.
TEST(RewriteOutputPathProperty, RandomNamesStayInsideTheOutputFolder)
{
    veqtest::TempDir sandbox;
    fs::create_directory(sandbox / "output");
    const std::string output = real_path(sandbox / "output");
    CurrentDirectory inside(output);

    for (const std::string& name : random_names(4000)) {
        SCOPED_TRACE("name '" + name + "'");
        char path[output_path_capacity];
        int start = rewrite_output_path(name.c_str(), path);
        const std::string buffer = path;
        ASSERT_EQ(buffer.size(), name.size());
        const std::string final_path = buffer.substr(static_cast<size_t>(start));

        EXPECT_NE(final_path.substr(0, 1), "/");
        EXPECT_EQ(final_path.find('\\'), std::string::npos);
        std::vector<std::string> segments = veqtest::split_path_segments(final_path);
        for (size_t i = 0; i + 1 < segments.size(); ++i)
            EXPECT_NE(segments[i], "..");

        // The file's folder exists now; it and the file itself resolve to a
        // place inside the output folder. A last segment "..", "." or ""
        // names a directory, which exists too.
        const std::string folder = final_path.substr(0, final_path.rfind('/') + 1);
        EXPECT_TRUE(is_at_or_below(real_path(output + "/" + folder), output));
        if (veqtest::file_exists(output + "/" + final_path)) {
            EXPECT_TRUE(is_at_or_below(real_path(output + "/" + final_path), output));
        }
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(sandbox.path()))
        EXPECT_EQ(entry.path().filename(), "output");
}

// The Windows rules, tested here on Linux: the rewriting takes the rule set
// as a parameter. Each row is one rule; "rewritten" is the whole path buffer
// with the Windows separator.
struct WindowsRewriteCase {
    const char* label;
    std::string name;
    std::string rewritten;
    int start;
};

std::ostream& operator<<(std::ostream& stream, const WindowsRewriteCase& rewrite_case)
{
    return stream << rewrite_case.label;
}

// 65 segments "con" fill a 260-byte name; each gets its "_".
const std::string sixty_five_devices = [] {
    std::string name;
    for (int index = 0; index < 65; ++index)
        name += "con/";
    return name;
}();

const std::vector<WindowsRewriteCase> windows_rewrite_cases = {
    // The rules every system has, with the Windows separator.
    {"Backslashes", "textures/car\\a.dds", "textures\\car\\a.dds", 0},
    {"DrivePrefix", "C:\\data\\x.bin", "C__data\\x.bin", 3},
    {"LeadingDotDot", "..\\x.dds", "___x.dds", 3},
    // ":" after the drive prefix: another drive or a data stream.
    {"SecondDrive", "a:b:\\x", "a_b_\\x", 2},
    {"DataStream", "C:\\f.txt:s", "C__f.txt_s", 3},
    {"DataStreamOfAFolder", "C:dir:$I30\\x", "C_dir_$I30\\x", 2},
    // Device names, in any case, with an extension or spaces before it.
    {"DeviceAlone", "AUX", "_AUX", 0},
    {"DeviceWithExtension", "aux.dds", "_aux.dds", 0},
    {"DeviceWithSpaceBeforeExtension", "con .txt", "_con .txt", 0},
    {"DeviceWithTwoExtensions", "nul.tar.gz", "_nul.tar.gz", 0},
    {"DeviceAsFolder", "Prn/x", "_Prn\\x", 0},
    {"DeviceInsideFolder", "sounds/NUL", "sounds\\_NUL", 0},
    {"SerialPort", "dir\\Com1.txt", "dir\\_Com1.txt", 0},
    {"ParallelPort", "lpt9", "_lpt9", 0},
    {"SuperscriptPort", "COM\xB9.log", "_COM\xB9.log", 0},
    {"ConsoleInput", "conin$", "_conin$", 0},
    {"ConsoleOutput", "CONOUT$.txt", "_CONOUT$.txt", 0},
    {"PortTenIsAName", "com10", "com10", 0},
    {"PortZeroIsAName", "lpt0.txt", "lpt0.txt", 0},
    {"LongerWordIsAName", "console.txt", "console.txt", 0},
    {"DeviceLaterInTheNameIsAName", "my_aux.dds", "my_aux.dds", 0},
    {"ManyDevicesFitTheBuffer", sixty_five_devices,
     [] {
         std::string path;
         for (int index = 0; index < 65; ++index)
             path += "_con\\";
         return path;
     }(),
     0},
    // Trailing dots and spaces, which Windows drops.
    {"TrailingDot", "a.", "a_", 0},
    {"TrailingDotsAndSpaces", "dir. . /x", "dir____\\x", 0},
    {"DotDotWithSpace", "a/.. /b", "a\\___\\b", 0},
    {"ThreeDots", "a/.../b", "a\\___\\b", 0},
    {"LastSegmentDotDot", "a/..", "a\\__", 0},
    {"DeviceWithTrailingDotIsNoDevice", "aux.", "aux_", 0},
    {"LeadingSpacesKept", "a/ b", "a\\ b", 0},
    // Characters Windows refuses in names.
    {"RefusedCharacters", "a<b>c\"d|e?f*g", "a_b_c_d_e_f_g", 0},
    {"ControlBytes", "x\x01y\x1f" "z\tw", "x_y_z_w", 0},
    {"RefusedCharacterInFolder", "what?/x", "what_\\x", 0},
    {"HighBytesKept", "caf\xE9/\x80.txt", "caf\xE9\\\x80.txt", 0},
};

class WindowsRewrite : public ::testing::TestWithParam<WindowsRewriteCase> {};

TEST_P(WindowsRewrite, RewritesAsWindowsNeeds)
{
    const WindowsRewriteCase& expected = GetParam();
    Rewritten rewritten = rewritten_name(expected.name, windows_name_rules);
    EXPECT_EQ(rewritten.path, expected.rewritten);
    EXPECT_EQ(rewritten.start, expected.start);
    EXPECT_EQ(veqtest::windows_name_problem(rewritten.path.substr(rewritten.start)), "");
}

INSTANTIATE_TEST_SUITE_P(Examples, WindowsRewrite, ::testing::ValuesIn(windows_rewrite_cases),
                         [](const auto& info) { return std::string(info.param.label); });

// The POSIX rules leave what only Windows minds alone.
TEST(PosixRewrite, KeepsWhatOnlyWindowsMinds)
{
    for (const std::string name : {"aux.dds", "a.", "a<b>?", "x/con/y \x01"}) {
        Rewritten rewritten = rewritten_name(name, posix_name_rules);
        EXPECT_EQ(rewritten.path, name);
    }
}

// Names of up to 16 characters drawn from separators, dots, blanks, the
// characters Windows refuses and pieces of device names.
TEST(WindowsRewriteProperty, RandomNamesHoldNothingWindowsReadsOtherwise)
{
    const std::vector<std::string> pieces = {"/", "\\", ".", " ", ":", "?", "<", "\x01",
                                             "con", "AUX", "nul", "com", "1", "lpt", "$",
                                             "in", "out", "a", ".txt"};
    Random next(0x9E3779B97F4A7C15ull);
    for (int round = 0; round < 20000; ++round) {
        std::string name;
        for (size_t count = next() % 9; count > 0; --count)
            name += pieces[next() % pieces.size()];
        SCOPED_TRACE("name '" + name + "'");
        Rewritten rewritten = rewritten_name(name, windows_name_rules);
        ASSERT_LT(rewritten.path.size(), output_path_capacity);
        EXPECT_EQ(veqtest::windows_name_problem(rewritten.path.substr(rewritten.start)), "");
    }
}

} // namespace
