// A run in a console window of its own (platform_console_is_own): the program
// was started from Explorer, and its window closes the moment it ends. Such a
// run keeps its window open until Enter is pressed, so that the usage text,
// the summary or the error can be read, and an archive dropped on the program
// is extracted beside itself rather than into whatever folder Explorer
// started the process in. A run started from a Command Prompt, PowerShell, a
// script, a pipe or a redirect is never one of these and is left exactly as
// it is.
#pragma once

// What a run does differently, decided from whether its console is its own
// and from its argument count (argc, the program path included).
struct OwnWindowRun {
    bool hold_window = false;            // wait for Enter at the end, whatever the end
    bool extract_beside_archive = false; // the lone argument is an archive, and the
                                         // folder beside it is the output folder
};

OwnWindowRun plan_own_window_run(bool console_is_own, int argc);

// The line that asks for the key, on a line of its own.
extern const char close_window_prompt[];

// Arranges that the process, however it ends through exit() or a return
// from main, first prints close_window_prompt (after an empty line, unless
// `output_ends_with_empty_line`, as the usage text does) and waits for a line
// on standard input. Called before the run begins, so the exit handlers the
// run registers later (its cleanup, the removal of temporary names) have
// done their work by then.
void hold_window_until_enter(bool output_ends_with_empty_line);
