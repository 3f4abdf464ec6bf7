// Grammar of the tool's standard output (see tool_output_check.h).
//
// After the banner a run prints, in this order:
//   "- open %s\n", then "- set output folder %s\n" when extracting into -d;
//   either the XCompress message and the summary with 0, or
//   optionally "- set old VEQ format\n", then either a short read of the
//   detection ("\nError: incomplete input file, can't read %u bytes\n") or
//   the listing header, then any number of listing lines
//   "%c %08x %08x %08x %s\n", each possibly followed by texts of its
//   extraction, and one closing text.
// Entry names are arbitrary bytes up to 260 long without NUL, newlines
// included, so a listing line may span several lines of text. The table part
// is therefore read as a search over positions: every newline within 260
// bytes of a name's start may end the name, and the run is well formed when
// some choice reaches a closing text at the very end of the output.
#include "tool_output_check.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace veqtest {
namespace {

constexpr size_t max_name_bytes = 260;

const char open_line[] = "- open ";
const char folder_line[] = "- set output folder ";
const char old_format_line[] = "- set old VEQ format\n";
const char container_start[] = "\nError: you must first decompress this file with";
const char container_end[] = "\n\n- 0 files in the archive\n";
const char listing_header[] = "\n  offset   zipsize  filesize filename\n"
                              "---------------------------------------\n";
const char zlib_init_error[] = "\nError: zlib initialization error\n";
const char overwrite_question[] =
    "  the file already exists, do you want to overwrite it (y/N/a)? ";

// A read position in the output with the small matchers the grammar needs.
// Every matcher moves only on success.
class Cursor {
public:
    Cursor(const std::string& text, size_t at) : text_(text), at_(at) {}

    size_t at() const { return at_; }
    bool at_end() const { return at_ == text_.size(); }

    bool literal(const char* expected)
    {
        size_t length = strlen(expected);
        if (text_.compare(at_, length, expected) != 0)
            return false;
        at_ += length;
        return true;
    }

    bool literal(const std::string& expected) { return literal(expected.c_str()); }

    // %u: one or more decimal digits; the value, when asked for.
    bool unsigned_number(unsigned long long* value = nullptr)
    {
        size_t end = at_;
        unsigned long long parsed = 0;
        while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9') {
            parsed = parsed * 10 + static_cast<unsigned>(text_[end] - '0');
            ++end;
        }
        if (end == at_ || end - at_ > 10)
            return false;
        at_ = end;
        if (value != nullptr)
            *value = parsed;
        return true;
    }

    // %d: an optional minus sign and decimal digits.
    bool signed_number()
    {
        size_t start = at_;
        literal("-");
        if (unsigned_number())
            return true;
        at_ = start;
        return false;
    }

    // %08x: exactly eight lowercase hexadecimal digits.
    bool hex8()
    {
        if (text_.size() - at_ < 8)
            return false;
        for (size_t i = at_; i < at_ + 8; ++i) {
            if (!strchr("0123456789abcdef", text_[i]) || text_[i] == '\0')
                return false;
        }
        at_ += 8;
        return true;
    }

    // The marker column: "x" for a marked entry, else a space.
    bool marker() { return literal("x") || literal(" "); }

private:
    const std::string& text_;
    size_t at_;
};

// A closing text that ends a run with status 1, matched to the very end.
bool closing_error(Cursor cursor, bool list_only, RunEnding* ending)
{
    Cursor incomplete = cursor;
    if (incomplete.literal("\nError: incomplete input file, can't read ") &&
        incomplete.unsigned_number() && incomplete.literal(" bytes\n") && incomplete.at_end()) {
        *ending = RunEnding::IncompleteInput;
        return true;
    }
    Cursor too_long = cursor;
    if (too_long.literal("\nError: filename too long (") && too_long.signed_number() &&
        too_long.literal(")\n") && too_long.at_end()) {
        *ending = RunEnding::NameTooLong;
        return true;
    }
    if (list_only)
        return false;
    Cursor wrong_size = cursor;
    if (wrong_size.literal("\nError: wrong compressed output size (") &&
        wrong_size.signed_number() && wrong_size.literal(" instead of ") &&
        wrong_size.signed_number() && wrong_size.literal(")\n") && wrong_size.at_end()) {
        *ending = RunEnding::WrongSize;
        return true;
    }
    Cursor question = cursor;
    if (question.literal(overwrite_question) && question.at_end()) {
        *ending = RunEnding::OverwriteRefused;
        return true;
    }
    return false;
}

bool summary(Cursor cursor, unsigned long long* count)
{
    return cursor.literal("\n- ") && cursor.unsigned_number(count) &&
           cursor.literal(" files in the archive\n") && cursor.at_end();
}

// Where a listing line that starts at `cursor` may end: the position after
// each newline that can close the name.
std::vector<size_t> listing_line_ends(Cursor cursor, const std::string& text)
{
    std::vector<size_t> ends;
    if (!(cursor.marker() && cursor.literal(" ") && cursor.hex8() && cursor.literal(" ") &&
          cursor.hex8() && cursor.literal(" ") && cursor.hex8() && cursor.literal(" ")))
        return ends;
    size_t name_start = cursor.at();
    for (size_t i = name_start; i < text.size() && i <= name_start + max_name_bytes; ++i) {
        if (text[i] == '\0')
            break;
        if (text[i] == '\n')
            ends.push_back(i + 1);
    }
    return ends;
}

struct TableParse {
    bool complete = false;
    RunEnding ending = RunEnding::SystemError;
    size_t fewest_listed = 0; // over every way of reading the names
    size_t most_listed = 0;
    unsigned long long summary_count = 0;
};

// How many listing lines lead to a position, over the ways of getting there.
struct ListedRange {
    bool reached = false;
    size_t fewest = 0;
    size_t most = 0;

    void reach(size_t fewest_before, size_t most_before)
    {
        fewest = reached ? std::min(fewest, fewest_before) : fewest_before;
        most = reached ? std::max(most, most_before) : most_before;
        reached = true;
    }
};

// Reads from just after the listing header to the end. Positions only move
// forward, so one pass in position order sees every way into a position
// before it leaves it.
TableParse parse_table(const std::string& text, size_t table_start, bool list_only,
                       bool has_system_error)
{
    std::vector<ListedRange> listed(text.size() + 1);
    listed[table_start].reach(0, 0);
    TableParse parse;
    for (size_t at = table_start; at <= text.size(); ++at) {
        const ListedRange here = listed[at];
        if (!here.reached)
            continue;
        Cursor cursor(text, at);
        parse.fewest_listed = here.fewest;
        parse.most_listed = here.most;
        if (cursor.at_end() && has_system_error) {
            parse.complete = true;
            parse.ending = RunEnding::SystemError;
            return parse;
        }
        if (summary(cursor, &parse.summary_count)) {
            parse.complete = true;
            parse.ending = RunEnding::Summary;
            return parse;
        }
        if (closing_error(cursor, list_only, &parse.ending)) {
            parse.complete = true;
            return parse;
        }
        Cursor zlib_error = cursor;
        if (!list_only && zlib_error.literal(zlib_init_error))
            listed[zlib_error.at()].reach(here.fewest, here.most);
        for (size_t end : listing_line_ends(cursor, text))
            listed[end].reach(here.fewest + 1, here.most + 1);
    }
    return TableParse{};
}

// fatal_error prints "\nError" through perror: a newline, "Error: ", the
// system's reason and a newline.
bool is_system_error_text(const std::string& err)
{
    const std::string prefix = "\nError: ";
    return err.size() > prefix.size() + 1 && err.compare(0, prefix.size(), prefix) == 0 &&
           err.back() == '\n' && err.find('\n', prefix.size()) == err.size() - 1;
}

std::string describe(const std::string& problem, const ToolRun& run)
{
    return problem + " (status " + std::to_string(run.status) + ")\n--- stdout after banner:\n" +
           after_banner(run.out) + "\n--- stderr:\n" + run.err;
}

// Everything from detection on; fills the ending and count into `verdict`.
void check_archive_output(const std::string& text, size_t at, const RunShape& shape,
                          bool has_system_error, OutputVerdict* verdict,
                          unsigned long long* summary_count)
{
    Cursor cursor(text, at);
    if (cursor.literal(container_start)) {
        if (text.size() - cursor.at() >= strlen(container_end) &&
            text.compare(text.size() - strlen(container_end), std::string::npos,
                         container_end) == 0) {
            verdict->ending = RunEnding::Container;
            *summary_count = 0;
            return;
        }
        verdict->problem = "XCompress message without the summary after it";
        return;
    }
    cursor.literal(old_format_line);
    if (cursor.at_end() && has_system_error) {
        verdict->ending = RunEnding::SystemError;
        return;
    }
    RunEnding detection_ending;
    if (closing_error(cursor, true, &detection_ending) &&
        detection_ending == RunEnding::IncompleteInput) {
        verdict->ending = detection_ending;
        return;
    }
    if (!cursor.literal(listing_header)) {
        verdict->problem = "no listing header where one must be";
        return;
    }
    TableParse table = parse_table(text, cursor.at(), shape.list_only, has_system_error);
    if (!table.complete) {
        verdict->problem = "output that the tool cannot print";
        return;
    }
    verdict->ending = table.ending;
    verdict->listed_entries = table.most_listed;
    verdict->fewest_listed_entries = table.fewest_listed;
    *summary_count = table.summary_count;
}

bool ends_with_status_zero(RunEnding ending)
{
    return ending == RunEnding::Summary || ending == RunEnding::Container;
}

} // namespace

const char* ending_name(RunEnding ending)
{
    switch (ending) {
    case RunEnding::Summary:
        return "summary";
    case RunEnding::Container:
        return "container";
    case RunEnding::IncompleteInput:
        return "incomplete input";
    case RunEnding::NameTooLong:
        return "filename too long";
    case RunEnding::WrongSize:
        return "wrong compressed output size";
    case RunEnding::OverwriteRefused:
        return "overwrite refused";
    case RunEnding::SystemError:
        return "system error";
    }
    return "?";
}

OutputVerdict check_tool_output(const ToolRun& run, const RunShape& shape)
{
    OutputVerdict verdict;
    if (run.status != 0 && run.status != 1) {
        verdict.problem = describe("status is neither 0 nor 1", run);
        return verdict;
    }
    bool has_system_error = !run.err.empty();
    if (has_system_error && !is_system_error_text(run.err)) {
        verdict.problem = describe("standard error holds more than one system error", run);
        return verdict;
    }
    const std::string text = after_banner(run.out);
    Cursor cursor(text, 0);
    bool prologue = cursor.literal(open_line) && cursor.literal(shape.archive_path) &&
                    cursor.literal("\n");
    if (prologue && shape.output_folder && !shape.list_only)
        prologue = cursor.literal(folder_line) && cursor.literal(*shape.output_folder) &&
                   cursor.literal("\n");
    if (!prologue) {
        verdict.problem = describe("the open and folder lines are missing", run);
        return verdict;
    }

    unsigned long long summary_count = 0;
    check_archive_output(text, cursor.at(), shape, has_system_error, &verdict, &summary_count);
    if (!verdict.problem.empty()) {
        verdict.problem = describe(verdict.problem, run);
        return verdict;
    }
    if (has_system_error != (verdict.ending == RunEnding::SystemError)) {
        verdict.problem = describe("a system error on standard error and a closing text", run);
        return verdict;
    }
    if ((run.status == 0) != ends_with_status_zero(verdict.ending)) {
        verdict.problem = describe(std::string("status does not fit the ending: ") +
                                       ending_name(verdict.ending),
                                   run);
        return verdict;
    }
    if (verdict.ending == RunEnding::Summary && summary_count < verdict.fewest_listed_entries)
        verdict.problem = describe("the summary counts fewer entries than were listed", run);
    return verdict;
}

} // namespace veqtest
