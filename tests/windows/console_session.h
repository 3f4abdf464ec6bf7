// Runs the tool under test the way a console window runs it: standard input,
// output and error on a pseudo-terminal that the run has to itself (the
// process leads a session of its own, with the terminal as its controlling
// one), and a user at the keyboard who answers what is asked.
//
// Wine turns such a terminal into a Windows console that holds the program
// alone, which is what the program finds when Explorer starts it; started
// through Wine's Command Prompt (cmd /c) the console holds the Command
// Prompt too, as in a Command Prompt window. The Linux program sees an
// ordinary terminal.
#pragma once

#include <string>
#include <vector>

namespace veqtest {

struct ConsoleRun {
    int status = -1;             // exit status, or 128 + signal number when killed
    std::string screen;          // what the console showed, as plain text (see below)
    bool waited_at_prompt = false; // still running a while after showing the close prompt
    bool timed_out = false;      // killed after the time limit
};

struct ConsoleOptions {
    std::string working_directory;
    bool through_command_prompt = false; // Windows build: start it with Wine's "cmd /c"
    bool packer = false;                 // run the packer, veqpack, rather than unveq
    std::vector<std::string> answers;    // typed, one line each, at each question
    std::string question = "do you want to overwrite it (y/N/a)? "; // the question answered
    std::string close_prompt;            // the text that asks for Enter to close the window;
                                         // Enter is typed once it shows
    std::string output_file;             // standard output redirected into this file
                                         // rather than on the terminal
    bool input_from_nothing = false;     // standard input from /dev/null
};

// Runs the tool with `arguments`. The screen is the terminal's output with
// Wine's console drawing taken out (cursor movements forward become spaces,
// other control sequences go), line ends as "\n", and lines the console
// wrapped at its width joined again. The run is killed after 60 seconds.
ConsoleRun run_on_console(const std::vector<std::string>& arguments,
                          const ConsoleOptions& options);

} // namespace veqtest
