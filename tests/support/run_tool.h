// Runs the built unveq binary as a subprocess, the way a user would, and
// captures what it printed and how it ended. End-to-end tests check status,
// standard output and standard error together.
//
// The tool is the one CMake built next to the tests, unless the environment
// names another: UNVEQ_TEST_TOOL is its path and UNVEQ_TEST_LAUNCHER, when
// set, the program that runs it (the tests run unveq.exe under wine so).
// A tool whose name ends in ".exe" is the Windows build.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace veqtest {

struct ToolRun {
    int status = -1;     // exit status, or 128 + signal number when killed
    std::string out;     // everything written to standard output
    std::string err;     // everything written to standard error
    long peak_rss_kib = -1; // the child's peak resident size (getrusage's ru_maxrss);
                            // that of the tool alone with ToolOptions::tool_peak_alone
    bool timed_out = false; // killed after ToolOptions::time_limit_seconds
};

struct ToolOptions {
    std::string working_directory;         // empty: the test's current directory
    std::optional<std::string> input;      // standard input; nullopt: /dev/null
    bool input_through_pipe = false;       // give `input` (at most 64 KiB) through a pipe
                                           // rather than a file
    bool close_input = false;              // run with standard input closed
    long file_size_limit = -1;             // RLIMIT_FSIZE in bytes, SIGXFSZ ignored; -1: none
    long address_space_limit = -1;         // RLIMIT_AS in bytes; -1: none (not under ASan,
                                           // whose shadow memory needs far more)
    bool keep_line_ends = false;           // Windows build: leave the "\r\n" line ends it
                                           // writes (otherwise they are read as "\n")
    bool output_on_terminal = false;       // standard output on a pseudo-terminal in raw
                                           // mode (no newline translation, no echo)
    bool tool_peak_alone = false;          // start the tool through peak_rss (tests/tools), so
                                           // that its peak leaves out the test's own pages
    std::vector<std::string> environment;  // "NAME=value" settings added to the child's
                                           // environment (POSIX builds only)
    int time_limit_seconds = 0;            // kill the child (SIGKILL) when it runs longer and
                                           // set ToolRun::timed_out; 0: no limit. For cases
                                           // where a fault shows as a hang
};

// In a forked child: ignores SIGXFSZ and sets RLIMIT_FSIZE and RLIMIT_AS as
// the options ask. False when a limit cannot be set.
bool apply_child_limits(const ToolOptions& options);

// The "/"-separated segments of a path, empty ones included ("a//b/" gives
// "a", "", "b", "").
std::vector<std::string> split_path_segments(const std::string& path);

// The path of the tool under test: UNVEQ_TEST_TOOL, or the one CMake built.
std::string tool_path();

// True when the tool under test is the Windows build.
bool tool_is_windows();

// The program path the tool finds as its argv[0]: tool_path(), or for the
// Windows build its DOS form on drive Z:, which Wine maps to "/".
std::string tool_program_name();

// Runs tool_path() with `arguments` (not including argv[0]).
ToolRun run_tool(const std::vector<std::string>& arguments, const ToolOptions& options = {});

// The packer under test, veqpack: UNVEQ_TEST_PACKER, or the one CMake built.
// It runs the way the tool does (the same launcher), and is the Windows
// build exactly when the tool is.
std::string packer_path();

// Runs packer_path() with `arguments` (not including argv[0]).
ToolRun run_packer(const std::vector<std::string>& arguments, const ToolOptions& options = {});

// The standard output with the banner cut off: everything after the first
// "\n\n" that ends the banner. The banner's wording is free, the rest is exact.
std::string after_banner(const std::string& out);

// Where the tests make their scratch files and folders: $TMPDIR, or /tmp.
std::string scratch_folder();

// A fresh empty directory below the scratch folder, removed with everything
// in it when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

// Whole-file helpers for fixtures.
void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path); // anything there, dangling links included

} // namespace veqtest
