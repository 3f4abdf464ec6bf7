// The output judge of the hostile runs must reject what the tool cannot
// print, or the truncation sweep and the whole-tool fuzz target would pass
// anything. One row per shape of run: accepted ones with their ending, and
// rejected ones.
#include <gtest/gtest.h>

#include <string>

#include "tool_output_check.h"

namespace {

using veqtest::RunEnding;

const std::string banner = "\nunveq test banner\nline\n\n";
// Must agree with the RunShape built in the test body, where archive_path is "a.veq" and
// output_folder is "out"; change one side alone and the accepted rows no longer fit that command
// line.
const std::string opening = "- open a.veq\n- set output folder out\n";
const std::string header = "\n  offset   zipsize  filesize filename\n"
                           "---------------------------------------\n";
// The three numbers are eight lowercase hex digits each: offset 12, then sizes 5 and 5. The
// malformed_listing_line row differs from complete_run only by the capital in 0000000C and must be
// rejected for it.
const std::string entry_line = "  0000000c 00000005 00000005 a.txt\n";

// For a rejected row the test body compares `accepted` alone; its `ending` and `listed` are
// fillers, RunEnding::Summary and 0.
struct JudgeCase {
    // Also becomes part of the test's name, so it has to be unique in the suite and made of
    // letters, digits and underscores.
    const char* label;
    // A killed run is given as 128 plus the signal number: 139 in the signal row is 128 + 11,
    // SIGSEGV on Linux.
    int status;
    std::string out; // after the banner
    std::string err;
    bool accepted;
    RunEnding ending; // when accepted
    size_t listed;    // when accepted: the most lines the output allows
};

// GoogleTest prints a failing parameter through this operator; without it the report would show
// the struct's raw bytes.
std::ostream& operator<<(std::ostream& stream, const JudgeCase& judge_case)
{
    return stream << judge_case.label;
}

class OutputJudge : public testing::TestWithParam<JudgeCase> {};

TEST_P(OutputJudge, AcceptsOnlyWhatTheToolPrints)
{
    const JudgeCase& judge_case = GetParam();
    veqtest::ToolRun run;
    run.status = judge_case.status;
    run.out = banner + judge_case.out;
    run.err = judge_case.err;
    veqtest::RunShape shape;
    shape.archive_path = "a.veq";
    shape.output_folder = "out";

    veqtest::OutputVerdict verdict = veqtest::check_tool_output(run, shape);
    // The streamed text tells why a row that should pass was turned down; when a bad row gets
    // through it is empty, and the row's label has to identify the case.
    EXPECT_EQ(verdict.problem.empty(), judge_case.accepted) << verdict.problem;
    if (judge_case.accepted) {
        EXPECT_EQ(verdict.ending, judge_case.ending);
        EXPECT_EQ(verdict.listed_entries, judge_case.listed);
    }
}

// Goes with one entry_line. The summary_below_the_listing row pairs that line with a count of 0
// instead, and 0 is below 1.
const std::string summary_1 = "\n- 1 files in the archive\n";
// Accepted with status 1 but rejected with status 0 or 86, so the rows sharing this text tie the
// verdict to the exit status.
const std::string short_read = "\nError: incomplete input file, can't read 7 bytes\n";

// In name_with_newline the name is "a\nb": it takes two lines of output but counts as one listed
// entry. In silent_failure neither a summary nor an error text on either stream accounts for
// status 1.
INSTANTIATE_TEST_SUITE_P(
    HostileArchive, OutputJudge,
    testing::Values(
        JudgeCase{"complete_run", 0, opening + header + entry_line + summary_1, "", true,
                  RunEnding::Summary, 1},
        JudgeCase{"short_header", 1, opening + short_read, "", true, RunEnding::IncompleteInput,
                  0},
        JudgeCase{"old_generation_then_short_table", 1,
                  opening + "- set old VEQ format\n" + header + short_read, "", true,
                  RunEnding::IncompleteInput, 0},
        JudgeCase{"name_too_long", 1, opening + header + "\nError: filename too long (-5)\n", "",
                  true, RunEnding::NameTooLong, 0},
        JudgeCase{"wrong_size", 1,
                  opening + header + entry_line +
                      "\nError: wrong compressed output size (-1 instead of 4096)\n",
                  "", true, RunEnding::WrongSize, 1},
        JudgeCase{"unanswered_question", 1,
                  opening + header + entry_line +
                      "  the file already exists, do you want to overwrite it (y/N/a)? ",
                  "", true, RunEnding::OverwriteRefused, 1},
        JudgeCase{"system_error", 1, opening + header + entry_line, "\nError: Is a directory\n",
                  true, RunEnding::SystemError, 1},
        JudgeCase{"name_with_newline", 0,
                  opening + header + "  0000000c 00000005 00000005 a\nb\n" + summary_1, "", true,
                  RunEnding::Summary, 1},
        JudgeCase{"container", 0,
                  opening + "\nError: you must first decompress this file with a tool\n" +
                      "\n- 0 files in the archive\n",
                  "", true, RunEnding::Container, 0},
        JudgeCase{"signal", 139, opening + header, "", false, RunEnding::Summary, 0},
        JudgeCase{"sanitizer_status", 86, opening + header + short_read, "", false,
                  RunEnding::Summary, 0},
        JudgeCase{"sanitizer_report", 1, opening + header + entry_line,
                  "=================================================================\n"
                  "==1==ERROR: AddressSanitizer: heap-buffer-overflow\n",
                  false, RunEnding::Summary, 0},
        JudgeCase{"status_0_after_an_error", 0, opening + header + short_read, "", false,
                  RunEnding::Summary, 0},
        JudgeCase{"status_1_after_the_summary", 1, opening + header + summary_1, "", false,
                  RunEnding::Summary, 0},
        JudgeCase{"text_after_the_summary", 0, opening + header + summary_1 + "junk\n", "", false,
                  RunEnding::Summary, 0},
        JudgeCase{"malformed_listing_line", 0,
                  opening + header + "  0000000C 00000005 00000005 a.txt\n" + summary_1, "",
                  false, RunEnding::Summary, 0},
        JudgeCase{"summary_below_the_listing", 0,
                  opening + header + entry_line + "\n- 0 files in the archive\n", "", false,
                  RunEnding::Summary, 0},
        JudgeCase{"missing_folder_line", 0, "- open a.veq\n" + header + summary_1, "", false,
                  RunEnding::Summary, 0},
        JudgeCase{"silent_failure", 1, opening + header, "", false, RunEnding::Summary, 0}),
    [](const testing::TestParamInfo<JudgeCase>& info) { return std::string(info.param.label); });

} // namespace
