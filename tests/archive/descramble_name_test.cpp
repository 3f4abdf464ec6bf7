// Name descrambling: the old generation XORs every byte with 3A, the new one
// byte i with 3A * i modulo 256.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "extract/table_walk.h"

namespace {

struct DescrambleCase {
    const char* title;
    int format_mode;
    std::vector<uint8_t> scrambled;
    std::vector<uint8_t> plain;
};

std::ostream& operator<<(std::ostream& stream, const DescrambleCase& row)
{
    return stream << row.title;
}

class DescrambleName : public testing::TestWithParam<DescrambleCase> {
protected:
    void SetUp() override { reset_run_settings(); }
    void TearDown() override { reset_run_settings(); }
};

TEST_P(DescrambleName, RestoresThePlainBytes)
{
    const DescrambleCase& row = GetParam();
    settings.format_mode = row.format_mode;
    std::vector<uint8_t> name = row.scrambled;
    descramble_name(name.data(), static_cast<int32_t>(name.size()));
    EXPECT_EQ(name, row.plain);
}

std::vector<uint8_t> old_field_with_abc()
{
    std::vector<uint8_t> field(128, 0x3A);
    field[0] = 0x5B;
    field[1] = 0x58;
    field[2] = 0x59;
    return field;
}

std::vector<uint8_t> abc_with_nul_padding()
{
    std::vector<uint8_t> name(128, 0x00);
    name[0] = 'a';
    name[1] = 'b';
    name[2] = 'c';
    return name;
}

const DescrambleCase descramble_cases[] = {
    {"NewGenerationAbc", 0, {0x61, 0x58, 0x17}, {'a', 'b', 'c'}},
    // Descrambling zero bytes shows the key sequence itself.
    {"NewGenerationKeysWrapAt256", 0, std::vector<uint8_t>(7, 0x00),
     {0x00, 0x3A, 0x74, 0xAE, 0xE8, 0x22, 0x5C}},
    {"NewGenerationExampleName", 0, {0x61, 0x14, 0x00, 0xD6, 0x9C}, {'a', '.', 't', 'x', 't'}},
    {"OldGenerationAbc", 1, {0x5B, 0x58, 0x59}, {'a', 'b', 'c'}},
    {"OldGenerationPaddingBecomesNul", 1, old_field_with_abc(), abc_with_nul_padding()},
    {"EmptyName", 0, {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Table, DescrambleName, testing::ValuesIn(descramble_cases),
                         [](const testing::TestParamInfo<DescrambleCase>& info) {
                             return std::string(info.param.title);
                         });

TEST(DescrambleNameLength, ZeroOrNegativeLeavesTheBytesAlone)
{
    reset_run_settings();
    uint8_t name[3] = {0x5B, 0x58, 0x59};
    for (int format_mode : {0, 1}) {
        settings.format_mode = format_mode;
        descramble_name(name, 0);
        descramble_name(name, -5);
        EXPECT_EQ(name[0], 0x5B);
        EXPECT_EQ(name[1], 0x58);
        EXPECT_EQ(name[2], 0x59);
    }
    reset_run_settings();
}

} // namespace
