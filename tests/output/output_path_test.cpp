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
    std::string rewritten; // the whole buffer afterwards
    int start;
    std::set<std::string> directories;
};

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

TEST_P(RewriteOutputPath, RewritesInPlaceAndMakesTheDirectories)
{
    const RewriteCase& expected = GetParam();
    veqtest::TempDir output;
    std::string buffer = expected.name;
    int start;
    {
        CurrentDirectory inside(output.path());
        start = rewrite_output_path(buffer.data());
    }
    EXPECT_EQ(buffer, expected.rewritten);
    EXPECT_EQ(start, expected.start);
    EXPECT_EQ(directories_below(output.path()), expected.directories);
}

TEST_P(RewriteOutputPath, NameRewritingAloneMakesNothing)
{
    const RewriteCase& expected = GetParam();
    veqtest::TempDir output;
    std::string buffer = expected.name;
    int start;
    {
        CurrentDirectory inside(output.path());
        start = rewrite_output_name(buffer.data());
    }
    EXPECT_EQ(buffer, expected.rewritten);
    EXPECT_EQ(start, expected.start);
    EXPECT_TRUE(directories_below(output.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Examples, RewriteOutputPath, ::testing::ValuesIn(rewrite_cases),
                         [](const auto& info) { return std::string(info.param.label); });

// Names of up to 12 characters drawn from separators, dots, colons, blanks
// and two letters, from a fixed seed so that a failure repeats.
std::vector<std::string> random_names(size_t count)
{
    const char alphabet[] = {'/', '\\', '.', '.', ':', ' ', '\t', 'a', 'b'};
    uint64_t state = 0x2545F4914F6CDD1Dull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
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
        std::string buffer = name;
        int start = rewrite_output_path(buffer.data());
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

} // namespace
