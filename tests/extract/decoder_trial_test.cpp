// The decoder trial end to end: compressed entries are decoded by the first
// of LZW, raw deflate and zlib-wrapped deflate that produces the size the
// record promises, and the choice only moves forward during a run. Also the
// entries whose data is empty, absent or cut short. Each case extracts one
// archive in a fresh folder and checks the listing, the message that ends
// the run, the status and every file written; and tests the archive (-t),
// which must end the same way and write nothing.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "cli_expectations.h"
#include "extract_expectations.h"
#include "run_tool.h"

namespace {

using namespace veqtest;

// Text long enough for the LZW dictionary to fill and clear more than once.
std::string long_text(const std::string& theme, size_t length)
{
    std::string text;
    for (unsigned line = 0; text.size() < length; ++line)
        text += theme + " line " + std::to_string(line * 7919 % 1000) + ": " + theme + "\n";
    return text.substr(0, length);
}

struct TrialCase {
    std::string title;
    std::vector<PlannedEntry> entries;
    // The entry whose extraction ends the run with `error` after its listing
    // line; entries before it are written, it and later ones are not.
    std::optional<size_t> failing_entry;
    std::string error;
};

std::ostream& operator<<(std::ostream& stream, const TrialCase& row)
{
    return stream << row.title;
}

class DecoderTrial : public testing::TestWithParam<TrialCase> {};

// The listing up to the failing entry, then its error, or the whole listing
// and the summary.
ExpectedRun expected_run(const TrialCase& row)
{
    std::vector<std::string> lines = listing_lines(row.entries);
    size_t written_count = row.failing_entry.value_or(row.entries.size());
    std::string ending = row.failing_entry ? lines[*row.failing_entry] + row.error
                                           : summary_line(row.entries.size());
    return {open_line() + listing_header + joined(lines, written_count) + ending, "",
            row.failing_entry ? 1 : 0};
}

// A test run (-t) decodes as the extraction does, ends where it ends, and
// writes nothing, not even over the files that are already there.
TEST_P(DecoderTrial, DecodesByTrialAndWritesEveryFileBeforeAFailure)
{
    const TrialCase& row = GetParam();
    TempDir dir;
    std::string archive = build_planned(row.entries);
    ToolRun run = run_on_archive(dir, archive, {});

    expect_run(run, expected_run(row));
    size_t written_count = row.failing_entry.value_or(row.entries.size());
    std::vector<PlannedEntry> written(row.entries.begin(), row.entries.begin() + written_count);
    EXPECT_EQ(tree_below(dir.path(), {archive_name}), tree_of(written));
    expect_test_run(archive, {}, expected_run(row), row.entries);
}

// A compressed entry with the given data and record sizes.
PlannedEntry compressed_claim(const std::string& name, const std::string& data,
                              uint32_t packed_size, uint32_t size)
{
    PlannedEntry entry;
    entry.written.name = name;
    entry.written.data = data;
    entry.written.packed_size = packed_size;
    entry.written.size = size;
    entry.written.compressed = 1;
    return entry;
}

std::vector<TrialCase> trial_cases()
{
    const std::string readme = "Readme of the trial archive.\n";
    const std::string paint = long_text("paint of the car", 20000);
    const std::string horn = long_text("horn sample", 9000);
    const std::string track = long_text("track layout", 3000);
    std::vector<TrialCase> cases;

    // LZW stays first for the whole run: every compressed entry is LZW, the
    // empty one included.
    cases.push_back({"AllLzw",
                     {planned("readme.txt", readme), planned("tex\\paint.dds", paint, Packing::Lzw),
                      planned("sound/horn.wav", horn, Packing::Lzw),
                      planned("empty.bin", "", Packing::Lzw), planned("notes.txt", "n"),
                      planned("maps\\track.bin", track, Packing::Lzw)},
                     std::nullopt,
                     ""});

    // The first compressed entry fails LZW and decodes as raw deflate; raw
    // deflate is then tried first, and a zlib-wrapped entry still decodes.
    cases.push_back({"RawDeflateFirstThenZlib",
                     {planned("sound/horn.wav", horn, Packing::RawDeflate),
                      planned("readme.txt", readme),
                      planned("tex/paint.dds", paint, Packing::RawDeflate),
                      planned("maps/track.bin", track, Packing::ZlibDeflate),
                      planned("maps/track2.bin", track + "2", Packing::ZlibDeflate)},
                     std::nullopt,
                     ""});

    cases.push_back({"ZlibWrapped",
                     {planned("maps/track.bin", track, Packing::ZlibDeflate),
                      planned("readme.txt", readme),
                      planned("tex/paint.dds", paint, Packing::ZlibDeflate)},
                     std::nullopt,
                     ""});

    // After deflate no entry is tried with LZW again.
    std::vector<PlannedEntry> lzw_after_raw = {
        planned("sound/horn.wav", horn, Packing::RawDeflate), planned("readme.txt", readme),
        planned("tex/paint.dds", paint, Packing::Lzw), planned("after.txt", "never")};
    cases.push_back({"LzwAfterRawDeflate", lzw_after_raw, 2,
                     wrong_size_after_zlib(lzw_after_raw[2].written)});

    std::vector<PlannedEntry> lzw_after_zlib = {
        planned("maps/track.bin", track, Packing::ZlibDeflate),
        planned("tex/paint.dds", paint, Packing::Lzw)};
    cases.push_back({"LzwAfterZlib", lzw_after_zlib, 1,
                     wrong_size_after_zlib(lzw_after_zlib[1].written)});

    // After a zlib-wrapped entry only the zlib-wrapped decoder is tried.
    std::vector<PlannedEntry> raw_after_zlib = {
        planned("maps/track.bin", track, Packing::ZlibDeflate),
        planned("sound/horn.wav", horn, Packing::RawDeflate)};
    cases.push_back({"RawDeflateAfterZlib", raw_after_zlib, 1,
                     wrong_size_after_zlib(raw_after_zlib[1].written)});

    // The first half of a zlib stream of 4096 bytes: no decoder makes 4096
    // bytes of it, and the zlib-wrapped one does not reach the stream's end.
    std::string half_stream = pack(long_text("texture", 4096), Packing::ZlibDeflate);
    half_stream.resize(half_stream.size() / 2);
    cases.push_back({"NoDecoderFor4096Bytes",
                     {planned("readme.txt", readme),
                      compressed_claim("tex/broken.dds", half_stream,
                                       static_cast<uint32_t>(half_stream.size()), 4096)},
                     1,
                     wrong_size(-1, 4096)});

    // A stored entry of size 0 reads nothing, not even at an offset past the
    // end of the file, and writes an empty file.
    PlannedEntry empty_far_away = planned("empty.txt", "");
    empty_far_away.written.offset_override = 0xFFFFFF00u;
    cases.push_back({"StoredEmptyEntry",
                     {planned("readme.txt", readme), empty_far_away,
                      planned("after.txt", "after")},
                     std::nullopt,
                     ""});

    // A compressed entry with no data: LZW makes 0 bytes of it, which is
    // right for size 0; for size 10 the deflate decoders find no stream.
    cases.push_back({"CompressedEmptyEntry",
                     {compressed_claim("empty.bin", "", 0, 0), planned("after.txt", "after")},
                     std::nullopt,
                     ""});
    cases.push_back({"CompressedEntryWithoutData",
                     {planned("readme.txt", readme), compressed_claim("none.bin", "", 0, 10)},
                     1,
                     wrong_size(-1, 10)});

    // Tiny entries (1 to 16 bytes) as the first compressed entry. LZW often
    // makes the promised size of a short zlib-wrapped stream by chance, with
    // wrong bytes; zlib's Adler-32 check cannot pass by chance, so when zlib
    // decodes the stream to the size too, its bytes are written. The LZW
    // streams of the same texts are still taken as LZW, also those that
    // begin with bytes zlib would take for its header ("xm" packs to 78 DA).
    for (size_t length = 1; length <= 16; ++length) {
        std::string suffix = std::to_string(length);
        std::string text = readme.substr(0, length);
        std::string header_text = std::string("xml tiny entries").substr(0, length);
        cases.push_back({"TinyZlibEntry" + suffix,
                         {planned("tiny.txt", text, Packing::ZlibDeflate),
                          planned("readme.txt", readme)},
                         std::nullopt,
                         ""});
        cases.push_back({"TinyLzwEntry" + suffix,
                         {planned("tiny.txt", text, Packing::Lzw),
                          planned("tex/paint.dds", paint, Packing::Lzw)},
                         std::nullopt,
                         ""});
        cases.push_back({"TinyLzwEntryLikeAZlibHeader" + suffix,
                         {planned("tiny.txt", header_text, Packing::Lzw),
                          planned("tex/paint.dds", paint, Packing::Lzw)},
                         std::nullopt,
                         ""});
    }
    // An LZW stream that zlib takes for a zlib-wrapped one far enough to write
    // 11 bytes before it runs out of input: LZW's bytes are still written.
    cases.push_back({"LzwEntryZlibStartsToDecode",
                     {planned("tiny.txt", "xmXCcow-fgnaC5", Packing::Lzw),
                      planned("tex/paint.dds", paint, Packing::Lzw)},
                     std::nullopt,
                     ""});
    // A tie decided for zlib moves nothing: the next entry is tried with LZW
    // first. (LZW makes 5 bytes of this 5-byte zlib stream.)
    cases.push_back({"TieDecidedForZlibKeepsLzwFirst",
                     {planned("tiny.txt", readme.substr(0, 5), Packing::ZlibDeflate),
                      planned("tex/paint.dds", paint, Packing::Lzw)},
                     std::nullopt,
                     ""});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Extract, DecoderTrial, testing::ValuesIn(trial_cases()),
                         [](const testing::TestParamInfo<TrialCase>& info) {
                             return info.param.title;
                         });

// Entry data that runs past the end of the file: the run ends at that entry
// with the number of bytes the file lacks, counted from the entry's offset.
struct PastTheEndCase {
    std::string title;
    bool compressed;
    std::optional<uint32_t> offset; // nullopt: where the writer puts the data
    uint32_t claimed_size;          // packed size when compressed, else size
};

std::ostream& operator<<(std::ostream& stream, const PastTheEndCase& row)
{
    return stream << row.title;
}

class DataPastTheEnd : public testing::TestWithParam<PastTheEndCase> {};

TEST_P(DataPastTheEnd, ReportsTheMissingByteCount)
{
    const PastTheEndCase& row = GetParam();
    std::vector<PlannedEntry> entries = {planned("first.txt", "first entry")};
    PlannedEntry cut = planned("cut.bin", "hello", row.compressed ? Packing::Lzw : Packing::Stored);
    cut.written.offset_override = row.offset;
    (row.compressed ? cut.written.packed_size : cut.written.size) = row.claimed_size;
    entries.push_back(cut);
    std::string archive = build_planned(entries);

    uint32_t data_offset = row.offset.value_or(first_data_offset(Generation::New) + 11);
    uint64_t available = data_offset < archive.size() ? archive.size() - data_offset : 0;
    unsigned missing = static_cast<unsigned>(row.claimed_size - available);

    TempDir dir;
    std::vector<std::string> lines = listing_lines(entries);
    ExpectedRun expected = {
        open_line() + listing_header + lines[0] + lines[1] + incomplete_input(missing), "", 1};
    expect_run(run_on_archive(dir, archive, {}), expected);
    EXPECT_EQ(tree_below(dir.path(), {archive_name}), tree_of({entries[0]}));
    expect_test_run(archive, {}, expected, entries);
}

const PastTheEndCase past_the_end_cases[] = {
    {"StoredRunsIntoTheTableAndPast", false, std::nullopt, 1000},
    {"CompressedRunsIntoTheTableAndPast", true, std::nullopt, 1000},
    {"StoredAtAnOffsetPastTheEnd", false, 0xFFFFFFF0u, 5},
    {"CompressedAtAnOffsetPastTheEnd", true, 0xFFFFFFF0u, 7},
};

INSTANTIATE_TEST_SUITE_P(Extract, DataPastTheEnd, testing::ValuesIn(past_the_end_cases),
                         [](const testing::TestParamInfo<PastTheEndCase>& info) {
                             return info.param.title;
                         });

} // namespace
