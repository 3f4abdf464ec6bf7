// Sizes in an entry record are claims: a 50-byte archive that claims a
// 4 GiB entry must end with the short-read message and the exact number of
// missing bytes (claimed minus what the file holds from the entry's offset
// on), without first allocating the claimed size. The child runs with its
// address space capped at 1 GiB, so an allocation of the claim fails and
// would end the run through fatal_error on standard error instead.
#include <gtest/gtest.h>

#include <string>

#include "archive_writer.h"
#include "guarded_folder.h"
#include "run_tool.h"
#include "tool_system.h"

namespace {

using veqtest::GuardedFolder;

constexpr long address_space_limit = 1L << 30;
constexpr uint32_t claimed_size = 0xFFFFFFFFu;

struct ClaimCase {
    const char* label;
    uint32_t size;        // record: unpacked size
    uint32_t packed_size; // record: packed size
    uint8_t compressed;
    uint32_t offset; // record: data offset
    const char* listing_line;
    uint32_t missing_bytes;
};

std::ostream& operator<<(std::ostream& stream, const ClaimCase& claim)
{
    return stream << claim.label;
}

// 12-byte header, 9 bytes of data at offset 12, then one table entry of
// 4 + 4 + 13 + 8 bytes for the name "a.in": 50 bytes in all, 38 of them
// from offset 12 on.
std::string fifty_byte_archive(const ClaimCase& claim)
{
    veqtest::WriterEntry entry;
    entry.name = "a.in";
    entry.data = "123456789";
    entry.size = claim.size;
    entry.packed_size = claim.packed_size;
    entry.compressed = claim.compressed;
    entry.offset_override = claim.offset;
    return veqtest::build_archive({entry});
}

class BoundedAllocation : public testing::TestWithParam<ClaimCase> {};

TEST_P(BoundedAllocation, ShortReadMessageWithoutAllocatingTheClaim)
{
#ifdef UNVEQ_TOOL_SANITIZED
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit an address-space limit";
#endif
    SKIP_UNLESS_POSIX_TOOL("an address-space limit");
    const ClaimCase& claim = GetParam();
    GuardedFolder folder;
    std::string archive = fifty_byte_archive(claim);
    ASSERT_EQ(archive.size(), 50u);
    folder.write_archive(archive);

    veqtest::ToolOptions options;
    options.working_directory = folder.work();
    options.address_space_limit = address_space_limit;
    veqtest::ToolRun run =
        veqtest::run_tool({"-d", GuardedFolder::output_name, GuardedFolder::archive_name}, options);

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(veqtest::after_banner(run.out),
              std::string("- open archive.veq\n- set output folder out\n"
                          "\n  offset   zipsize  filesize filename\n"
                          "---------------------------------------\n") +
                  claim.listing_line + "\nError: incomplete input file, can't read " +
                  std::to_string(claim.missing_bytes) + " bytes\n");
    EXPECT_EQ(run.err, "");
    std::string problems;
    EXPECT_TRUE(veqtest::files_below(folder.output(), &problems).empty());
    EXPECT_EQ(folder.breaches(), "");
}

INSTANTIATE_TEST_SUITE_P(
    HostileArchive, BoundedAllocation,
    testing::Values(
        ClaimCase{"stored_entry_of_4_GiB", claimed_size, claimed_size, 0, 12,
                  "  0000000c ffffffff ffffffff a.in\n", claimed_size - 38},
        ClaimCase{"packed_size_of_4_GiB", 9, claimed_size, 1, 12,
                  "  0000000c ffffffff 00000009 a.in\n", claimed_size - 38},
        ClaimCase{"data_offset_past_the_end", 16, 16, 0, 0x7FFFFFF0u,
                  "  7ffffff0 00000010 00000010 a.in\n", 16}),
    [](const testing::TestParamInfo<ClaimCase>& info) { return std::string(info.param.label); });

} // namespace
