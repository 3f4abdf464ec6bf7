// The front end end to end: banner, usage, option shapes, option values,
// the archive path as the last argument, and the output folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "cli_expectations.h"
#include "run_tool.h"
#include "version.h"

namespace {

using namespace veqtest;

// One stored entry 'a.txt' holding 'hello': taken as new generation.
std::string hello_archive()
{
    return build_archive({make_entry("a.txt", "hello")});
}

const std::string hello_line = listing_line(' ', 0x0c, 5, 5, "a.txt");
const std::string hello_listing = open_line() + listing_header + hello_line + summary_line(1);

// The hello archive read as the old generation: its last 8 bytes are zero,
// so A = 0 and B = 0 make an empty short-name table.
const std::string hello_as_old =
    open_line() + old_generation_line + listing_header + summary_line(0);

std::string wrong_argument(const std::string& argument)
{
    return "\nError: wrong argument (" + argument + ")\n";
}

const std::string no_such_file = "\nError: No such file or directory\n";

struct OptionCase {
    std::string title;
    std::vector<std::string> arguments;
    ExpectedRun expected;
};

std::ostream& operator<<(std::ostream& stream, const OptionCase& row)
{
    return stream << row.title;
}

class CommandLine : public testing::TestWithParam<OptionCase> {};

// Each case runs in a directory holding a.veq and an empty folder 'out'.
TEST_P(CommandLine, ParsesOptionsAsSpecified)
{
    const OptionCase& row = GetParam();
    TempDir dir;
    write_file(dir / archive_name, hello_archive());
    ASSERT_EQ(mkdir((dir / "out").c_str(), 0777), 0);
    ToolOptions options;
    options.working_directory = dir.path();

    expect_run(run_tool(row.arguments, options), row.expected);
}

const OptionCase option_cases[] = {
    {"DashL", {"-l", "a.veq"}, {hello_listing, "", 0}},
    {"SlashLIsTheSameAsDashL", {"/l", "a.veq"}, {hello_listing, "", 0}},
    {"ArchiveBeforeOptions", {"a.veq", "-l"}, {wrong_argument("a.veq"), "", 1}},
    {"ArchiveBeforeArchive", {"-l", "a.veq", "a.veq"}, {wrong_argument("a.veq"), "", 1}},
    {"UpperCaseL", {"-L", "a.veq"}, {wrong_argument("-L"), "", 1}},
    {"DoubleL", {"-ll", "a.veq"}, {wrong_argument("-ll"), "", 1}},
    {"UnknownLetter", {"-x", "a.veq"}, {wrong_argument("-x"), "", 1}},
    {"LetterWithoutDash", {"l", "a.veq"}, {wrong_argument("l"), "", 1}},
    {"DashAlone", {"-", "a.veq"}, {wrong_argument("-"), "", 1}},
    {"LaterBadOption", {"-l", "-q", "a.veq"}, {wrong_argument("-q"), "", 1}},
    {"LoneDashLIsAnArchiveName", {"-l"}, {open_line("-l"), no_such_file, 1}},
    {"LoneDashFIsAnArchiveName", {"-f"}, {open_line("-f"), no_such_file, 1}},
    {"MissingArchive", {"-l", "none.veq"}, {open_line("none.veq"), no_such_file, 1}},
    {"OutputFolder",
     {"-d", "out", "a.veq"},
     {open_line() + "- set output folder out\n" + listing_header + hello_line + summary_line(1),
      "", 0}},
    // With -l a folder that does not exist is never entered.
    {"ListIgnoresOutputFolder", {"-l", "-d", "missing", "a.veq"}, {hello_listing, "", 0}},
    {"SecondOutputFolderWins",
     {"-l", "-d", "missing", "-d", "out", "a.veq"},
     {hello_listing, "", 0}},
    {"SecondOutputFolderIsEntered",
     {"-d", "missing", "-d", "out", "a.veq"},
     {open_line() + "- set output folder out\n" + listing_header + hello_line + summary_line(1),
      "", 0}},
    {"MissingOutputFolder",
     {"-d", "missing", "a.veq"},
     {open_line() + "- set output folder missing\n", no_such_file, 1}},
    // The value of -d is also the archive path: opened first, then the
    // change into a regular file fails.
    {"OutputFolderIsTheArchive",
     {"-d", "a.veq"},
     {open_line() + "- set output folder a.veq\n", "\nError: Not a directory\n", 1}},
    {"OldFlag", {"-l", "-m", "a.veq"}, {hello_as_old, "", 0}},
    {"NewFlagAfterOldFlagWins", {"-l", "-m", "-M", "a.veq"}, {hello_listing, "", 0}},
    {"OldFlagAfterNewFlagWins", {"-l", "-M", "-m", "a.veq"}, {hello_as_old, "", 0}},
    {"FilterMatches", {"-l", "-f", "*.TXT", "a.veq"}, {hello_listing, "", 0}},
    {"FilterRejects",
     {"-l", "-f", "*.dds", "a.veq"},
     {open_line() + listing_header + summary_line(1), "", 0}},
    // The value of -f is also the archive path, used as the pattern too.
    {"FilterValueIsTheArchive",
     {"-l", "-f", "a.veq"},
     {open_line() + listing_header + summary_line(1), "", 0}},
    // -j takes a whole number of workers from 1 to 256, as decimal digits.
    {"OneWorker", {"-j", "1", "-l", "a.veq"}, {hello_listing, "", 0}},
    {"SlashJ", {"/j", "3", "-l", "a.veq"}, {hello_listing, "", 0}},
    {"MostWorkers",
     {"-j", "256", "-d", "out", "a.veq"},
     {open_line() + "- set output folder out\n" + listing_header + hello_line + summary_line(1),
      "", 0}},
    {"BadWorkerCountBeforeGoodOne", {"-j", "x", "-j", "2", "-l", "a.veq"}, {wrong_argument("x"), "", 1}},
    {"NoWorkers", {"-j", "0", "-l", "a.veq"}, {wrong_argument("0"), "", 1}},
    {"TooManyWorkers", {"-j", "257", "-l", "a.veq"}, {wrong_argument("257"), "", 1}},
    {"WorkersNotANumber", {"-j", "4x", "-l", "a.veq"}, {wrong_argument("4x"), "", 1}},
    {"WorkersSigned", {"-j", "+4", "-l", "a.veq"}, {wrong_argument("+4"), "", 1}},
    {"WorkersEmpty", {"-j", "", "-l", "a.veq"}, {wrong_argument(""), "", 1}},
    {"UpperCaseJ", {"-J", "4", "a.veq"}, {wrong_argument("-J"), "", 1}},
    // The value of -j is also the archive path, and not a number.
    {"WorkerValueIsTheArchive", {"-l", "-j", "a.veq"}, {wrong_argument("a.veq"), "", 1}},
    {"WorkerValueNumberIsTheArchive", {"-j", "2"}, {open_line("2"), no_such_file, 1}},
    // -t lists as -l does, and unpacks without writing (see the extraction
    // tests); like -l it never enters the folder of -d.
    {"DashT", {"-t", "a.veq"}, {hello_listing, "", 0}},
    {"SlashTIsTheSameAsDashT", {"/t", "a.veq"}, {hello_listing, "", 0}},
    {"UpperCaseT", {"-T", "a.veq"}, {wrong_argument("-T"), "", 1}},
    {"TestIgnoresOutputFolder", {"-t", "-d", "missing", "a.veq"}, {hello_listing, "", 0}},
    {"TestIgnoresOutputFolderGivenFirst",
     {"-d", "missing", "-t", "a.veq"},
     {hello_listing, "", 0}},
};

INSTANTIATE_TEST_SUITE_P(Table, CommandLine, testing::ValuesIn(option_cases),
                         [](const testing::TestParamInfo<OptionCase>& info) {
                             return info.param.title;
                         });

TEST(CommandLineUsage, NoArgumentsPrintsTheUsageWithTheProgramPath)
{
    std::string usage =
        "\nUsage: " + tool_program_name() +
        " [options] <file.VEQ>\n\n"
        "Options:\n"
        "-l      list files without extracting them\n"
        "-t      test the files: unpack every one without writing anything\n"
        "-d DIR  specify the output directory (default is the current one)\n"
        "-f \"W\"  extract only the files which match the wildcard W like \"*.dds\"\n"
        "-m      force the parsing of old file format without guessing\n"
        "-M      force the parsing of new file format without guessing\n"
        "-j N    extract with N workers at once (default is one per core, up to 10)\n"
        "\n";
    // Windows adds how to use it from Explorer; the Linux text is the old one.
    if (tool_is_windows())
        usage += "In Explorer, drop archives on unveq.exe: each is extracted into a new\n"
                 "folder beside it, named after it. README.txt tells more.\n"
                 "\n";
    expect_run(run_tool({}), {usage, "", 1});
}

TEST(CommandLineBanner, StartsWithTheVersionAndEndsWithItsOnlyEmptyLine)
{
    ToolRun run = run_tool({});
    size_t banner_end = run.out.find("\n\n");
    ASSERT_NE(banner_end, std::string::npos);
    std::string banner = run.out.substr(0, banner_end + 2);
    EXPECT_EQ(banner.rfind("\nunveq " UNVEQ_VERSION " ", 0), 0u) << banner;
    // A newline, the title line, three more lines and the empty line.
    EXPECT_EQ(std::count(banner.begin(), banner.end(), '\n'), 6) << banner;
}

// The archive is opened where the tool starts, the files land below -d.
TEST(CommandLineOutputFolder, ExtractsBelowTheFolder)
{
    TempDir dir;
    write_file(dir / archive_name, hello_archive());
    ASSERT_EQ(mkdir((dir / "out").c_str(), 0777), 0);
    ToolOptions options;
    options.working_directory = dir.path();

    expect_run(run_tool({"-d", "out", archive_name}, options),
               {open_line() + "- set output folder out\n" + listing_header + hello_line +
                    summary_line(1),
                "", 0});
    EXPECT_EQ(read_file(dir / "out/a.txt"), "hello");
    EXPECT_FALSE(file_exists(dir / "a.txt"));
}

} // namespace
