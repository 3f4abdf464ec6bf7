// Runs the built unveq binary as a subprocess, the way a user would, and
// captures what it printed and how it ended. End-to-end tests check status,
// standard output and standard error together.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace veqtest {

struct ToolRun {
    int status = -1;     // exit status, or 128 + signal number when killed
    std::string out;     // everything written to standard output
    std::string err;     // everything written to standard error
    long peak_rss_kib = -1; // the child's peak resident size (getrusage's ru_maxrss)
};

struct ToolOptions {
    std::string working_directory;         // empty: the test's current directory
    std::optional<std::string> input;      // standard input; nullopt: /dev/null
    bool close_input = false;              // run with standard input closed
    long file_size_limit = -1;             // RLIMIT_FSIZE in bytes, SIGXFSZ ignored; -1: none
    long address_space_limit = -1;         // RLIMIT_AS in bytes; -1: none (not under ASan,
                                           // whose shadow memory needs far more)
    bool output_on_terminal = false;       // standard output on a pseudo-terminal in raw
                                           // mode (no newline translation, no echo)
};

// In a forked child: ignores SIGXFSZ and sets RLIMIT_FSIZE and RLIMIT_AS as
// the options ask. False when a limit cannot be set.
bool apply_child_limits(const ToolOptions& options);

// The "/"-separated segments of a path, empty ones included ("a//b/" gives
// "a", "", "b", "").
std::vector<std::string> split_path_segments(const std::string& path);

// The path of the built tool (set by CMake).
std::string tool_path();

// Runs tool_path() with `arguments` (not including argv[0]).
ToolRun run_tool(const std::vector<std::string>& arguments, const ToolOptions& options = {});

// The standard output with the banner cut off: everything after the first
// "\n\n" that ends the banner. The banner's wording is free, the rest is exact.
std::string after_banner(const std::string& out);

// A fresh empty directory below the system's temporary folder, removed with
// everything in it when the object goes away.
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
