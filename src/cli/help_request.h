// Help and version on request, for both programs: "-h", "--help" and, on
// Windows, "/?" print the usage text with status 0, "--version" the version.
//
// The last argument is always a path (unveq's archive), so a word asks for
// help only as the one argument of the command line, and only when no file
// or folder of that name is there: an archive named "-h" still opens.
#pragma once

enum class HelpRequest {
    none,    // the command line is the run's
    usage,   // print the usage text, status 0
    version, // print the version, status 0
};

// What the command line asks for (argc counts the program path).
HelpRequest help_request(int argc, char** argv);

// The program path the usage text names: argv[0] as typed, or `fallback`
// for a process started with an empty argument vector.
const char* usage_program_path(int argc, char** argv, const char* fallback);

// Prints `usage`, a format whose one "%s" is the program path, then on
// Windows `windows_lines`, which tell how to use the program from Explorer
// (the text on Linux stays the one it always was). Both end with an empty
// line.
void print_usage(const char* usage, const char* windows_lines, const char* program_path);

// Prints "NAME VERSION" on a line of its own (no banner, so that a script
// reads the version alone) and ends the run with status 0.
[[noreturn]] void print_version_and_exit(const char* program_name);
