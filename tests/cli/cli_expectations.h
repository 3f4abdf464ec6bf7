// Shared pieces of the end-to-end tests: the fixed texts of a listing, a
// runner that puts an archive into a fresh directory, and one check of
// status, standard output (after the banner) and standard error together.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "run_tool.h"

namespace veqtest {

// The archive name every end-to-end test uses, relative to its directory.
const std::string archive_name = "a.veq";

const std::string listing_header =
    "\n  offset   zipsize  filesize filename\n---------------------------------------\n";

const std::string old_generation_line = "- set old VEQ format\n";

inline std::string open_line(const std::string& path = archive_name)
{
    return "- open " + path + "\n";
}

inline std::string summary_line(unsigned long count)
{
    return "\n- " + std::to_string(count) + " files in the archive\n";
}

inline std::string listing_line(char marker, uint32_t offset, uint32_t packed_size, uint32_t size,
                                const std::string& name)
{
    char numbers[40];
    snprintf(numbers, sizeof numbers, "%c %08x %08x %08x ", marker, offset, packed_size, size);
    return numbers + name + "\n";
}

inline std::string incomplete_input(unsigned missing_bytes)
{
    return "\nError: incomplete input file, can't read " + std::to_string(missing_bytes) +
           " bytes\n";
}

// Bytes from hexadecimal pairs separated by spaces: "01 00 0c".
inline std::string from_hex(const std::string& text)
{
    std::string bytes;
    for (size_t at = 0; at + 1 < text.size(); at += 3)
        bytes.push_back(static_cast<char>(std::stoi(text.substr(at, 2), nullptr, 16)));
    return bytes;
}

// Writes `archive` as a.veq into `dir` and runs the tool there with
// `options` followed by the archive name, and with `run_options` (their
// working directory is `dir`).
inline ToolRun run_on_archive(const TempDir& dir, const std::string& archive,
                              std::vector<std::string> options, ToolOptions run_options = {})
{
    write_file(dir / archive_name, archive);
    options.push_back(archive_name);
    run_options.working_directory = dir.path();
    return run_tool(options, run_options);
}

// What a run must show: standard output after the banner, standard error
// and exit status, always checked together.
struct ExpectedRun {
    std::string out;
    std::string err;
    int status;
};

inline void expect_run(const ToolRun& run, const ExpectedRun& expected)
{
    EXPECT_EQ(after_banner(run.out), expected.out);
    EXPECT_EQ(run.err, expected.err);
    EXPECT_EQ(run.status, expected.status);
}

} // namespace veqtest
