// The -f matcher: one forward pass with a single resume position. The rows
// marked "single pass" are names a full (backtracking) matcher would accept
// and this one must not, because that is what selects entries.
#include <gtest/gtest.h>

#include "archive/wildcard.h"

namespace {

struct WildcardCase {
    const char* pattern;
    const char* name;
    bool matches;
};

std::ostream& operator<<(std::ostream& stream, const WildcardCase& row)
{
    return stream << "'" << row.pattern << "' on '" << row.name << "'";
}

class WildcardMatch : public testing::TestWithParam<WildcardCase> {};

TEST_P(WildcardMatch, AnswersAsTheSinglePassMatcher)
{
    const WildcardCase& row = GetParam();
    EXPECT_EQ(wildcard_match(row.name, row.pattern), row.matches ? 0 : -1);
}

const WildcardCase wildcard_cases[] = {
    {"*.dds", "a.dds", true},
    {"*.dds", "TEX\\B.DDS", true},
    {"*.dds", "a.b.dds", true},
    {"*.dds", ".dds", true},
    {"*.dds", "a.dds.bak", false},
    {"*.dds", "x..dds", false}, // single pass
    {"*ab", "xab", true},
    {"*ab", "aab", false}, // single pass
    {"a?c", "abc", true},
    {"a?c", "AbC", true},
    {"a?c", "ac", false},
    {"*", "", true},
    {"*", "any/path\\name.bin", true},
    {"ab*", "ab", true},
    {"ab*", "abc", true},
    {"ab?", "ab", false},
    {"", "", true},
    {"", "a", false},
    {"abc", "ab", false},
    {"ab", "abc", false},
    // A star that has to absorb the start of a repeated prefix.
    {"*a", "aa", false},       // single pass
    {"*abc", "ababc", false},  // single pass
    {"*aab", "aaab", false},   // single pass
    {"*.txt", "a.txt.txt", false}, // single pass: the name skips the second dot
    {"*.txt", "a.txtb.txt", true},
    // A later star replaces the resume position of the earlier one.
    {"data*\\*.dds", "data\\tex\\a.dds", true},
    {"a*b*c", "aXbYc", true},
    {"*?", "a", true},
    {"*?", "", false},
    // Only ASCII letters fold; other bytes compare as they are.
    {"\xC4*", "\xE4x", false},
    {"\xC4*", "\xC4x", true},
    {"[a]", "[A]", true},
};

INSTANTIATE_TEST_SUITE_P(Table, WildcardMatch, testing::ValuesIn(wildcard_cases));

TEST(WildcardMatchWithoutPattern, MatchesEveryName)
{
    EXPECT_EQ(wildcard_match("anything.dds", nullptr), 0);
    EXPECT_EQ(wildcard_match("", nullptr), 0);
}

} // namespace
