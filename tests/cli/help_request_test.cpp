// Help and version on request, on both programs: "-h", "--help" and, on
// Windows, "/?" print the usage text with status 0 and "--version" the
// version alone, but only as the one argument and only when nothing of that
// name is there: then the word is the path it always was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "cli_expectations.h"
#include "run_tool.h"
#include "version.h"

namespace {

using namespace veqtest;

enum class Program { unveq, veqpack };

struct HelpCase {
    const char* title;
    Program program;
    const char* word;
    bool asks_version;
    bool windows_only; // elsewhere the word is a path like any other
};

const HelpCase help_cases[] = {
    {"unveq_h", Program::unveq, "-h", false, false},
    {"unveq_help", Program::unveq, "--help", false, false},
    {"unveq_slash_question", Program::unveq, "/?", false, true},
    {"unveq_version", Program::unveq, "--version", true, false},
    {"veqpack_h", Program::veqpack, "-h", false, false},
    {"veqpack_help", Program::veqpack, "--help", false, false},
    {"veqpack_slash_question", Program::veqpack, "/?", false, true},
    {"veqpack_version", Program::veqpack, "--version", true, false},
};

ToolRun run_program_of(Program program, const std::vector<std::string>& arguments,
                       const ToolOptions& options = {})
{
    return program == Program::unveq ? run_tool(arguments, options)
                                     : run_packer(arguments, options);
}

const char* name_of(Program program)
{
    return program == Program::unveq ? "unveq" : "veqpack";
}

class HelpRequest : public testing::TestWithParam<HelpCase> {};

TEST_P(HelpRequest, AnswersWithStatusZero)
{
    const HelpCase& help = GetParam();
    TempDir folder;
    ToolOptions options;
    options.working_directory = folder.path();
    ToolRun run = run_program_of(help.program, {help.word}, options);
    if (help.windows_only && !tool_is_windows()) {
        // A path like any other: unveq opens it, veqpack wants two.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out.find("Usage: ") == std::string::npos, help.program == Program::unveq)
            << run.out;
        return;
    }
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    if (help.asks_version) {
        EXPECT_EQ(run.out, std::string(name_of(help.program)) + " " UNVEQ_VERSION "\n");
        return;
    }
    // The banner, then the usage text the program prints without arguments.
    ToolRun bare = run_program_of(help.program, {}, options);
    EXPECT_EQ(bare.status, 1);
    EXPECT_EQ(run.out, bare.out);
    EXPECT_EQ(after_banner(run.out).rfind("\nUsage: ", 0), 0u) << run.out;
    // Only the Windows build tells of Explorer and README.txt.
    EXPECT_EQ(run.out.find("README.txt") != std::string::npos, tool_is_windows()) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Table, HelpRequest, testing::ValuesIn(help_cases),
                         [](const testing::TestParamInfo<HelpCase>& info) {
                             return info.param.title;
                         });

// An archive named "-h" or "--version" opens as it always did.
TEST(HelpRequestWord, ExistingFileOfThatNameIsTheArchive)
{
    TempDir folder;
    ToolOptions options;
    options.working_directory = folder.path();
    for (const std::string word : {"-h", "--help", "--version"}) {
        write_file(folder / word, build_archive({make_entry("a.txt", "hello")}));
        ToolRun run = run_tool({word}, options);
        EXPECT_EQ(run.status, 0) << word << run.out << run.err;
        EXPECT_NE(run.out.find("- open " + word + "\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(summary_line(1)), std::string::npos) << run.out;
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / "a.txt")) << word;
        std::filesystem::remove(folder / "a.txt");
    }
    // veqpack takes a folder and an archive: a lone word that names
    // something is one argument too few, as before.
    TempDir packer_folder;
    options.working_directory = packer_folder.path();
    std::filesystem::create_directory(packer_folder / "-h");
    ToolRun run = run_packer({"-h"}, options);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("Usage: "), std::string::npos) << run.out;
}

// A help word among other arguments is no request: the last argument is
// the archive, and the others must be options.
TEST(HelpRequestWord, OnlyAsTheOneArgument)
{
    ToolRun run = run_tool({"-l", "--help"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.find("Usage: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("- open --help\n"), std::string::npos) << run.out;
}

} // namespace
