// Entries far larger than any buffer: a stored entry over 2 GiB and a
// compressed entry of each method over 512 MiB extract correctly in bounded
// memory; a write that fails in the middle of a large entry leaves no part
// of it and keeps the file it was to replace; a large entry no decoder
// unpacks leaves nothing behind, not even a temporary name.
//
// The fixtures stay small and quick to make: the archive is a sparse file
// whose stored entry is mostly a hole, and the compressed streams are
// written code by code for contents that repeat (a deflate match of 258
// bytes costs 13 bits, an LZW string of up to 3839 bytes one code), so that
// each is a few hundred kilobytes to a few megabytes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "cli_expectations.h"
#include "deflate_bit_writer.h"
#include "extract_expectations.h"
#include "lzw_encoder.h"
#include "run_tool.h"
#include "small_disk.h"
#include "tool_system.h"

namespace {

using namespace veqtest;
namespace fs = std::filesystem;

// Peak resident size the tool may reach, whatever the entries: 64 MiB.
constexpr long peak_rss_limit_kib = 64 * 1024;

// --- contents and their packed forms -------------------------------------

// Fills `length` bytes of a content from `position` on: contents are
// defined piece by piece, so that they are checked without ever being held
// whole.
using Content = std::function<void(uint64_t position, uint8_t* piece, size_t length)>;

// Both compressed contents end in this tail.
const std::string content_tail = "END!";

// Puts the part of the tail that falls into the piece.
void overlay_tail(uint64_t size, uint64_t position, uint8_t* piece, size_t length)
{
    uint64_t tail_start = size - content_tail.size();
    for (uint64_t at = std::max(position, tail_start); at < position + length; ++at)
        piece[at - position] = static_cast<uint8_t>(content_tail[at - tail_start]);
}

// Deflate content: a 7-byte pattern repeated, then the tail.
const std::string deflate_pattern = "VEQdata";

Content deflate_content(uint64_t size)
{
    std::string block;
    while (block.size() < (1u << 16))
        block += deflate_pattern;
    return [size, block](uint64_t position, uint8_t* piece, size_t length) {
        for (size_t done = 0; done < length;) {
            size_t phase = static_cast<size_t>((position + done) % deflate_pattern.size());
            size_t run = std::min(length - done, block.size() - phase);
            memcpy(piece + done, block.data() + phase, run);
            done += run;
        }
        overlay_tail(size, position, piece, length);
    };
}

// The size of deflate content with `match_count` matches of 258 bytes.
uint64_t deflate_content_size(uint64_t match_count)
{
    return deflate_pattern.size() + 258 * match_count + content_tail.size();
}

// Fixed-code literal: 8 bits 00110000 + value for 0-143 (every byte used
// here is below 144).
Codeword fixed_literal(uint8_t value)
{
    return {0x30u + value, 8};
}

// One final block with the fixed code: the pattern as literals, matches of
// length 258 (symbol 285, 8 bits 11000101, no extra bits) at distance 7
// (distance code 5, 5 bits, one extra bit 0), the tail as literals, end of
// block (7 zero bits).
std::string raw_deflate_stream(uint64_t match_count)
{
    DeflateBitWriter writer;
    writer.put_bits(1, 1); // BFINAL
    writer.put_bits(1, 2); // BTYPE 01: fixed code
    for (char byte : deflate_pattern)
        writer.put_code(fixed_literal(static_cast<uint8_t>(byte)));
    for (uint64_t match = 0; match < match_count; ++match) {
        writer.put_code({0xC5, 8});
        writer.put_code({5, 5});
        writer.put_bits(0, 1);
    }
    for (char byte : content_tail)
        writer.put_code(fixed_literal(static_cast<uint8_t>(byte)));
    writer.put_code({0, 7});
    return writer.finish();
}

uint32_t adler32_of(const Content& content, uint64_t size)
{
    std::vector<uint8_t> piece(1u << 20);
    uLong check = adler32(0, nullptr, 0);
    for (uint64_t offset = 0; offset < size; offset += piece.size()) {
        size_t length = static_cast<size_t>(std::min<uint64_t>(piece.size(), size - offset));
        content(offset, piece.data(), length);
        check = adler32(check, piece.data(), static_cast<uInt>(length));
    }
    return static_cast<uint32_t>(check);
}

// The raw stream with the zlib wrapper: header 78 01 (window 32 KiB, check
// bits making 0x7801 a multiple of 31), Adler-32 big-endian at the end.
std::string zlib_stream(uint64_t match_count, const Content& content, uint64_t size)
{
    std::string stream = std::string("\x78\x01", 2) + raw_deflate_stream(match_count);
    uint32_t check = adler32_of(content, size);
    for (int shift = 24; shift >= 0; shift -= 8)
        stream.push_back(static_cast<char>((check >> shift) & 0xFF));
    return stream;
}

// LZW content: cycles of one letter each ('a', 'b', ...), each as long as one
// dictionary's worth of ever longer strings of it, then the tail.
constexpr uint64_t lzw_cycle_length = 7370880; // 1 + 2 + ... + 3839

Content lzw_content(uint64_t size)
{
    return [size](uint64_t position, uint8_t* piece, size_t length) {
        for (size_t done = 0; done < length;) {
            uint64_t at = position + done;
            uint64_t cycle = at / lzw_cycle_length;
            size_t run = static_cast<size_t>(
                std::min<uint64_t>(length - done, (cycle + 1) * lzw_cycle_length - at));
            memset(piece + done, 'a' + static_cast<int>(cycle % 26), run);
            done += run;
        }
        overlay_tail(size, position, piece, length);
    };
}

uint64_t lzw_content_size(uint64_t cycle_count)
{
    return cycle_count * lzw_cycle_length + content_tail.size();
}

// Each cycle: the letter, then codes 258 to 4095, each used as it is
// defined (the previous string plus its own first byte, one byte longer
// each time), then a clear. The tail follows as literals.
std::string lzw_stream(uint64_t cycle_count)
{
    LzwCodeWriter writer;
    for (uint64_t cycle = 0; cycle < cycle_count; ++cycle) {
        writer.put('a' + cycle % 26);
        while (writer.next_code() < 4096)
            writer.put(writer.next_code());
        writer.put(256);
    }
    for (char byte : content_tail)
        writer.put(static_cast<uint8_t>(byte));
    writer.put(257);
    return writer.finish();
}

// Content of one letter, then the tail.
Content letter_content(uint64_t size)
{
    return [size](uint64_t position, uint8_t* piece, size_t length) {
        memset(piece, 'a', length);
        overlay_tail(size, position, piece, length);
    };
}

// An LZW stream that never clears: 'a', then codes of ever longer strings of
// it (each the previous one plus its own first byte) up to `longest` bytes,
// then the last of them `repeats` times more, the tail as literals and the
// end code. Once the dictionary is full it stays full, and with the output
// far past the decoder's window the strings are rebuilt from their chains.
std::string growing_lzw_stream(uint32_t longest, uint32_t repeats)
{
    const uint32_t longest_code = 256 + longest; // 258 is "aa"
    LzwCodeWriter writer;
    writer.put('a');
    while (writer.next_code() <= longest_code)
        writer.put(writer.next_code());
    for (uint32_t repeat = 0; repeat < repeats; ++repeat)
        writer.put(longest_code);
    for (char byte : content_tail)
        writer.put(static_cast<uint8_t>(byte));
    writer.put(257);
    return writer.finish();
}

uint64_t growing_lzw_size(uint32_t longest, uint32_t repeats)
{
    return uint64_t{longest} * (longest + 1) / 2 + uint64_t{longest} * repeats +
           content_tail.size();
}

// Bytes with no structure, the same on every run.
std::string noise(size_t size)
{
    std::mt19937 random(23);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

// --- a sparse archive -----------------------------------------------------

// One entry of a sparse archive: packed bytes written at its offset, or a
// stored entry of `size` bytes that is a hole apart from `markers` (bytes
// written at given positions).
struct SparseEntry {
    std::string name;
    uint8_t compressed = 0;
    uint32_t size = 0;
    std::string packed;                                // compressed entries
    uint32_t packed_hole = 0;                          // and a hole after their stream
    std::vector<std::pair<uint64_t, std::string>> markers; // stored entries
    uint32_t offset = 0;                               // filled in by the writer
    uint32_t packed_size() const
    {
        return compressed ? static_cast<uint32_t>(packed.size()) + packed_hole : size;
    }
};

void write_at(int fd, uint64_t offset, const std::string& bytes)
{
    if (pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) !=
        static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("pwrite failed");
}

// A new-generation little-endian archive: the 12-byte header, the entries'
// data back to back, then the table (name length, scrambled name, record,
// 8 zero bytes per entry). Holes cost no disk.
void write_sparse_archive(const std::string& path, std::vector<SparseEntry>& entries)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path);
    uint64_t position = first_data_offset(Generation::New);
    for (SparseEntry& entry : entries) {
        entry.offset = static_cast<uint32_t>(position);
        if (entry.compressed)
            write_at(fd, position, entry.packed);
        for (const auto& marker : entry.markers)
            write_at(fd, position + marker.first, marker.second);
        position += entry.packed_size();
    }
    std::string table;
    for (const SparseEntry& entry : entries) {
        table += u32_bytes(static_cast<uint32_t>(entry.name.size()));
        table += scramble_name(entry.name, Generation::New);
        table += u32_bytes(entry.offset) + u32_bytes(entry.packed_size()) + u32_bytes(entry.size);
        table += std::string(1, static_cast<char>(entry.compressed)) + std::string(8, '\0');
    }
    write_at(fd, position, table);
    std::string header = u32_bytes(1) + u32_bytes(static_cast<uint32_t>(entries.size())) +
                         u32_bytes(static_cast<uint32_t>(position));
    write_at(fd, 0, header);
    if (close(fd) != 0)
        throw std::runtime_error("cannot write " + path);
}

std::string listing_of(const std::vector<SparseEntry>& entries)
{
    std::string lines;
    for (const SparseEntry& entry : entries)
        lines += listing_line(' ', entry.offset, entry.packed_size(), entry.size, entry.name);
    return lines;
}

SparseEntry deflate_entry(const std::string& name, uint64_t match_count, bool zlib_wrapped)
{
    uint64_t size = deflate_content_size(match_count);
    Content content = deflate_content(size);
    SparseEntry entry;
    entry.name = name;
    entry.compressed = 1;
    entry.size = static_cast<uint32_t>(size);
    entry.packed = zlib_wrapped ? zlib_stream(match_count, content, size)
                                : raw_deflate_stream(match_count);
    return entry;
}

SparseEntry lzw_entry(const std::string& name, uint64_t cycle_count)
{
    SparseEntry entry;
    entry.name = name;
    entry.compressed = 1;
    entry.size = static_cast<uint32_t>(lzw_content_size(cycle_count));
    entry.packed = lzw_stream(cycle_count);
    return entry;
}

// A stored entry: a hole with 64 KiB of marked bytes at its start, across
// the 1 GiB line and at its end.
SparseEntry stored_entry(const std::string& name, uint32_t size)
{
    SparseEntry entry;
    entry.name = name;
    entry.size = size;
    std::string marked = noise(64 << 10);
    entry.markers = {{0, marked}, {size - marked.size(), marked}};
    if (size > (1u << 30) + marked.size())
        entry.markers.push_back({(1u << 30) - 5, marked});
    return entry;
}

// --- checking what was written ---------------------------------------------

// True when the file at `path` holds exactly the `size` bytes of `content`;
// compared in pieces.
::testing::AssertionResult holds_content(const std::string& path, uint64_t size,
                                         const Content& content)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return ::testing::AssertionFailure() << path << " is missing";
    std::vector<uint8_t> piece(4u << 20);
    std::vector<uint8_t> expected(piece.size());
    uint64_t offset = 0;
    for (;;) {
        ssize_t got = pread(fd, piece.data(), piece.size(), static_cast<off_t>(offset));
        if (got <= 0)
            break;
        size_t length = static_cast<size_t>(got);
        if (offset + length > size)
            break;
        content(offset, expected.data(), length);
        if (memcmp(piece.data(), expected.data(), length) != 0) {
            close(fd);
            return ::testing::AssertionFailure() << path << " differs in the 4 MiB from "
                                                 << offset;
        }
        offset += length;
    }
    close(fd);
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || static_cast<uint64_t>(status.st_size) != size)
        return ::testing::AssertionFailure() << path << " does not have " << size << " bytes";
    return ::testing::AssertionSuccess();
}

// The bytes of a stored entry: the archive's own, read from it.
Content archive_bytes(const std::string& archive, uint32_t offset)
{
    return [archive, offset](uint64_t position, uint8_t* piece, size_t length) {
        int fd = open(archive.c_str(), O_RDONLY);
        ssize_t got = fd < 0 ? -1 : pread(fd, piece, length, static_cast<off_t>(offset + position));
        if (fd >= 0)
            close(fd);
        if (got != static_cast<ssize_t>(length))
            throw std::runtime_error("cannot read " + archive);
    };
}

// Every name below `folder` (files and folders, hidden ones included),
// without reading any file.
std::set<std::string> names_below(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        names.insert(fs::relative(item.path(), folder).string());
    return names;
}

bool has_free_space(const std::string& folder, uint64_t bytes)
{
    struct statvfs status;
    return statvfs(folder.c_str(), &status) == 0 &&
           static_cast<uint64_t>(status.f_bavail) * status.f_frsize > bytes;
}

void expect_bounded_memory(const ToolRun& run)
{
    ::testing::Test::RecordProperty("peak_rss_kib", std::to_string(run.peak_rss_kib));
#ifdef UNVEQ_TOOL_SANITIZED
    (void)run;
#else
    EXPECT_GT(run.peak_rss_kib, 0);
    EXPECT_LT(run.peak_rss_kib, peak_rss_limit_kib);
#endif
}

// --- the tests ---------------------------------------------------------------

// 2 GiB + 1 MiB stored, and 513 to 514 MiB of each compressed kind. The LZW
// entry comes first, so the raw one is tried as LZW first (and that attempt
// thrown away), and after it the zlib-wrapped one as raw deflate.
TEST(LargeEntries, ExtractCorrectlyInBoundedMemory)
{
    TempDir dir;
    constexpr uint64_t needed_space = 4400ull << 20;
    if (!has_free_space(dir.path(), needed_space))
        GTEST_SKIP() << "needs 4.3 GiB free below " << dir.path();
    const uint32_t stored_size = (2u << 30) + (1u << 20);
    const uint64_t matches = 2081000; // 536,898,011 bytes
    std::vector<SparseEntry> entries = {
        stored_entry("video\\stored.bin", stored_size),
        lzw_entry("lzw.bin", 73), // 538,074,244 bytes
        deflate_entry("raw.bin", matches, false),
        deflate_entry("zlib.bin", matches, true),
    };
    const std::string archive = dir / archive_name;
    write_sparse_archive(archive, entries);
    const std::string out = dir / "out";
    fs::create_directory(out);

    ToolOptions options;
    options.working_directory = dir.path();
    options.input = "";
    options.tool_peak_alone = true;
    ToolRun run = run_tool({"-d", "out", archive_name}, options);

    expect_run(run, {open_line() + "- set output folder out\n" + listing_header +
                         listing_of(entries) + summary_line(entries.size()),
                     "", 0});
    expect_bounded_memory(run);
    EXPECT_EQ(names_below(out),
              (std::set<std::string>{"video", "video/stored.bin", "lzw.bin", "raw.bin",
                                     "zlib.bin"}));
    EXPECT_TRUE(holds_content(out + "/video/stored.bin", stored_size,
                              archive_bytes(archive, entries[0].offset)));
    fs::remove(out + "/video/stored.bin");
    EXPECT_TRUE(holds_content(out + "/lzw.bin", entries[1].size, lzw_content(entries[1].size)));
    for (const char* name : {"raw.bin", "zlib.bin"})
        EXPECT_TRUE(holds_content(out + "/" + name, entries[2].size,
                                  deflate_content(entries[2].size)));
}

// The child may write 16 MiB; each entry is 24 MiB, more than is ever
// decoded in memory. The write fails part-way through the temporary file,
// before the question; the run still asks (the file exists), and then ends
// with the system's reason. Nothing of the entry is left, and a file it was
// to replace keeps its content.
//
// The limit is a full disk (a 16 MiB tmpfs as the output folder, where the
// test may mount one), which both builds meet, or the file size limit of
// the child (RLIMIT_FSIZE), which exists on POSIX alone.
enum class Limit { full_disk, file_size };

struct WriteFailureCase {
    const char* label;
    Limit limit;
    bool compressed;
    bool replaces;
};

std::ostream& operator<<(std::ostream& stream, const WriteFailureCase& row)
{
    return stream << row.label;
}

class LargeEntryWriteFailure : public ::testing::TestWithParam<WriteFailureCase> {};

TEST_P(LargeEntryWriteFailure, LeavesNoPartAndKeepsTheReplacedFile)
{
    const WriteFailureCase& row = GetParam();
    constexpr uint32_t entry_size = 24u << 20;
    constexpr long limit_bytes = 16l << 20;
    TempDir dir;
    const std::string out = dir / "out";
    fs::create_directory(out);
    std::unique_ptr<SmallDisk> disk;
    ToolOptions options;
    if (row.limit == Limit::file_size) {
        SKIP_UNLESS_POSIX_TOOL("RLIMIT_FSIZE is a POSIX resource limit");
        options.file_size_limit = limit_bytes;
    } else {
        disk = std::make_unique<SmallDisk>(out, std::to_string(limit_bytes));
        if (!disk->mounted())
            GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk->error();
    }
    std::vector<SparseEntry> entries = {
        row.compressed ? deflate_entry("big.bin", (entry_size - 11) / 258, false)
                       : stored_entry("big.bin", entry_size),
    };
    write_sparse_archive(dir / archive_name, entries);
    const std::string old_content = "the file that was there before";
    if (row.replaces)
        write_file(out + "/big.bin", old_content);

    options.working_directory = dir.path();
    options.input = "y\n";
    ToolRun run = run_tool({"-d", "out", archive_name}, options);

    const char* reason = row.limit == Limit::file_size ? "File too large" : "No space left on device";
    expect_run(run, {open_line() + "- set output folder out\n" + listing_header +
                         listing_of(entries) + (row.replaces ? overwrite_question : ""),
                     std::string("\nError: ") + reason + "\n", 1});
    std::set<std::string> expected_names;
    if (row.replaces)
        expected_names.insert("big.bin");
    EXPECT_EQ(names_below(out), expected_names);
    if (row.replaces) {
        EXPECT_EQ(read_file(out + "/big.bin"), old_content);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, LargeEntryWriteFailure,
    ::testing::Values(
        WriteFailureCase{"FullDiskNewStored", Limit::full_disk, false, false},
        WriteFailureCase{"FullDiskReplacedStored", Limit::full_disk, false, true},
        WriteFailureCase{"FullDiskNewDeflated", Limit::full_disk, true, false},
        WriteFailureCase{"FullDiskReplacedDeflated", Limit::full_disk, true, true},
        WriteFailureCase{"FileSizeNewStored", Limit::file_size, false, false},
        WriteFailureCase{"FileSizeReplacedStored", Limit::file_size, false, true},
        WriteFailureCase{"FileSizeNewDeflated", Limit::file_size, true, false},
        WriteFailureCase{"FileSizeReplacedDeflated", Limit::file_size, true, true}),
    [](const auto& info) { return std::string(info.param.label); });

// 1 MiB of noise claiming to unpack to 64 MiB: LZW makes something else of
// it, neither deflate decoder finds a stream. Every attempt went into a
// temporary file; none is left, nor the folder of the entry's name.
TEST(LargeEntries, NoDecoderLeavesNothing)
{
    TempDir dir;
    SparseEntry entry;
    entry.name = "textures\\noise.dds";
    entry.compressed = 1;
    entry.size = 64u << 20;
    entry.packed = noise(1u << 20);
    std::vector<SparseEntry> entries = {entry};
    write_sparse_archive(dir / archive_name, entries);

    ToolOptions options;
    options.working_directory = dir.path();
    ToolRun run = run_tool({archive_name}, options);

    expect_run(run, {open_line() + listing_header + listing_of(entries) +
                         "\nError: wrong compressed output size (-1 instead of 67108864)\n",
                     "", 1});
    EXPECT_EQ(names_below(dir.path()), (std::set<std::string>{archive_name}));
}

// A test run (-t) over large entries: every one is decoded in pieces into
// nothing, with one worker and side by side with several, in bounded memory
// and without a temporary file (no file may grow past 0 bytes, on Linux),
// and a file of an entry's name stays as it was.
struct LargeTestRunCase {
    const char* label;
    std::function<std::vector<SparseEntry>()> entries;
    // The entry that ends the run, and how it ends.
    std::optional<size_t> failing_entry;
    std::function<std::string(const std::vector<SparseEntry>&)> error;
};

std::ostream& operator<<(std::ostream& stream, const LargeTestRunCase& row)
{
    return stream << row.label;
}

class LargeEntryTestRun : public ::testing::TestWithParam<LargeTestRunCase> {};

TEST_P(LargeEntryTestRun, DecodesInPiecesAndWritesNothing)
{
    const LargeTestRunCase& row = GetParam();
    TempDir dir;
    std::vector<SparseEntry> entries = row.entries();
    write_sparse_archive(dir / archive_name, entries);
    const std::string old_content = "there before the test run";
    write_file(dir / entries.back().name, old_content);
    std::vector<SparseEntry> listed = entries;
    if (row.failing_entry)
        listed.resize(*row.failing_entry + 1);
    std::string ending = row.failing_entry ? row.error(entries) : summary_line(entries.size());

    for (const char* workers : {"1", "3"}) {
        SCOPED_TRACE(std::string("-t -j ") + workers);
        ToolOptions options;
        options.working_directory = dir.path();
        if (!tool_is_windows())
            options.file_size_limit = 0;
        ToolRun run = run_tool({"-t", "-j", workers, "-d", "out", archive_name}, options);

        expect_run(run, {open_line() + listing_header + listing_of(listed) + ending, "",
                         row.failing_entry ? 1 : 0});
        expect_bounded_memory(run);
        EXPECT_EQ(names_below(dir.path()),
                  (std::set<std::string>{archive_name, entries.back().name}));
        EXPECT_EQ(read_file(dir / entries.back().name), old_content);
    }
}

// The message of an LZW stream after deflate: the zlib-wrapped decoder is
// the last one tried.
std::string lzw_after_deflate_error(const SparseEntry& entry)
{
    int produced = zlib_reference_result(entry.packed, entry.size);
    return "\nError: wrong compressed output size (" + std::to_string(produced) + " instead of " +
           std::to_string(entry.size) + ")\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LargeEntryTestRun,
    ::testing::Values(
        // 24 MiB stored and 24 to 30 MB of each compressed kind, in an order
        // that moves the trial twice: LZW, then raw deflate (tried as LZW
        // first), then zlib-wrapped (tried as raw deflate first).
        LargeTestRunCase{"EveryMethod",
                         [] {
                             return std::vector<SparseEntry>{
                                 stored_entry("video\\stored.bin", 24u << 20),
                                 lzw_entry("lzw.bin", 4),
                                 deflate_entry("raw.bin", 100000, false),
                                 deflate_entry("zlib.bin", 100000, true)};
                         },
                         std::nullopt, nullptr},
        LargeTestRunCase{"LzwAfterRawDeflate",
                         [] {
                             return std::vector<SparseEntry>{
                                 deflate_entry("raw.bin", 100000, false),
                                 lzw_entry("lzw.bin", 4), stored_entry("after.bin", 8u << 20)};
                         },
                         1,
                         [](const std::vector<SparseEntry>& entries) {
                             return lzw_after_deflate_error(entries[1]);
                         }},
        LargeTestRunCase{"NoDecoder",
                         [] {
                             SparseEntry entry;
                             entry.name = "textures\\noise.dds";
                             entry.compressed = 1;
                             entry.size = 64u << 20;
                             entry.packed = noise(1u << 20);
                             return std::vector<SparseEntry>{entry, lzw_entry("after.bin", 1)};
                         },
                         0,
                         [](const std::vector<SparseEntry>&) {
                             return std::string("\nError: wrong compressed output size (-1 "
                                                "instead of 67108864)\n");
                         }}),
    [](const auto& info) { return std::string(info.param.label); });

// --- the run's memory budget -------------------------------------------------

// Many workers on entries of which each may hold several MiB: as large as an
// entry may be and still be decoded whole in memory (4 MiB), or LZW streams
// that never clear and are decoded in pieces. Whatever the number of
// workers, the run stays under the limit: the workers wait for memory
// instead. The peak is the tool's own (peak_rss), not the test's pages.
struct BudgetCase {
    const char* label;
    std::vector<SparseEntry> (*entries)();
    Content (*content)(uint64_t size); // nullptr: stored, the archive's own bytes
};

std::ostream& operator<<(std::ostream& stream, const BudgetCase& row)
{
    return stream << row.label;
}

constexpr uint32_t budget_entry_count = 24;
constexpr uint32_t whole_entry_limit = 4u << 20;

std::string budget_entry_name(uint32_t number)
{
    return "folder" + std::to_string(number % 6) + "\\entry" + std::to_string(number) + ".bin";
}

std::vector<SparseEntry> stored_under_limit()
{
    std::vector<SparseEntry> entries;
    for (uint32_t number = 0; number < budget_entry_count; ++number)
        entries.push_back(stored_entry(budget_entry_name(number), whole_entry_limit - 1));
    return entries;
}

std::vector<SparseEntry> raw_deflate_under_limit()
{
    std::vector<SparseEntry> entries;
    SparseEntry entry = deflate_entry("", (whole_entry_limit - 11) / 258, false);
    for (uint32_t number = 0; number < budget_entry_count; ++number) {
        entry.name = budget_entry_name(number);
        entries.push_back(entry);
    }
    return entries;
}

std::vector<SparseEntry> lzw_entries(uint32_t count, uint32_t longest, uint32_t repeats,
                                     uint32_t packed_size)
{
    SparseEntry entry;
    entry.compressed = 1;
    entry.size = static_cast<uint32_t>(growing_lzw_size(longest, repeats));
    entry.packed = growing_lzw_stream(longest, repeats);
    entry.packed_hole = static_cast<uint32_t>(std::max<size_t>(packed_size, entry.packed.size()) -
                                              entry.packed.size());
    std::vector<SparseEntry> entries;
    for (uint32_t number = 0; number < count; ++number) {
        entry.name = budget_entry_name(number);
        entries.push_back(entry);
    }
    return entries;
}

// 2,895 strings of 1 to 2,895 bytes: 4,191,964 bytes.
std::vector<SparseEntry> lzw_under_limit()
{
    return lzw_entries(budget_entry_count, 2895, 0, 0);
}

// Strings of 1 to 1,450 bytes and 200 more of 1,450: 1,341,979 bytes, past
// the decoder's window, so that the strings are rebuilt from their chains.
// The stream ends long before its data does (the rest is a hole), and that
// data is larger than the in-memory limit, so each is decoded in pieces.
// More of them than the run could hold at once, each on a fresh worker.
std::vector<SparseEntry> lzw_never_clearing()
{
    return lzw_entries(128, 1450, 200, whole_entry_limit + 1);
}

class MemoryBudget : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(MemoryBudget, HoldsForManyWorkers)
{
    const BudgetCase& row = GetParam();
    TempDir dir;
    std::vector<SparseEntry> entries = row.entries();
    const std::string archive = dir / archive_name;
    write_sparse_archive(archive, entries);
    const std::string out = dir / "out";
    fs::create_directory(out);

    ToolOptions options;
    options.working_directory = dir.path();
    options.tool_peak_alone = true;
    ToolRun run = run_tool({"-j", "256", "-d", "out", archive_name}, options);

    expect_run(run, {open_line() + "- set output folder out\n" + listing_header +
                         listing_of(entries) + summary_line(entries.size()),
                     "", 0});
    expect_bounded_memory(run);
    EXPECT_EQ(names_below(out).size(), 6 + entries.size());
    for (size_t index : {size_t{0}, entries.size() - 1}) {
        std::string path = out + "/folder" + std::to_string(index % 6) + "/entry" +
                           std::to_string(index) + ".bin";
        Content content = row.content != nullptr
                              ? row.content(entries[index].size)
                              : archive_bytes(archive, entries[index].offset);
        EXPECT_TRUE(holds_content(path, entries[index].size, content));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, MemoryBudget,
    ::testing::Values(BudgetCase{"StoredUnderTheLimit", stored_under_limit, nullptr},
                      BudgetCase{"RawDeflateUnderTheLimit", raw_deflate_under_limit,
                                 deflate_content},
                      BudgetCase{"LzwUnderTheLimit", lzw_under_limit, letter_content},
                      BudgetCase{"LzwNeverClearing", lzw_never_clearing, letter_content}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
