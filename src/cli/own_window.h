// A run in a console window of its own (platform_console_is_own): the program
// was started from Explorer, and its window closes the moment it ends. Such a
// run keeps its window open until Enter is pressed, so that the usage text,
// the summary or the error can be read, and what is dropped on the program
// is handled beside itself rather than in whatever folder Explorer started
// the process in: one archive is extracted into the folder beside it, and
// several are each handled in turn by a run of their own in the same window
// (platform_run_for_a_drop), which then reports how each went. A run started
// from a Command Prompt, PowerShell, a script, a pipe or a redirect is never
// one of these and is left exactly as it is.
#pragma once

// What a run does differently, decided from whether its console is its own,
// whether it is one of several drops handled in another run's window, and
// from its arguments.
struct OwnWindowRun {
    bool hold_window = false;            // wait for Enter at the end, whatever the end
    bool extract_beside_archive = false; // the lone argument is an archive, and the
                                         // folder beside it is the output folder
    bool several_drops = false;          // every argument is an item dropped on the
                                         // program, each handled by a run of its own
    bool show_banner = true;             // false in a run for one of several drops:
                                         // the window shows the banner once
};

// `argc` counts the program path; `first_may_be_dropped` says whether
// argv[1] may be a dropped item (may_be_dropped), not an option.
OwnWindowRun plan_own_window_run(bool console_is_own, bool for_a_drop, int argc,
                                 bool first_may_be_dropped);

// The line that asks for the key, on a line of its own.
extern const char close_window_prompt[];

// Arranges that the process, however it ends through exit() or a return
// from main, first prints close_window_prompt (after an empty line, unless
// `output_ends_with_empty_line`, as the usage text does) and waits for a line
// on standard input, with the keys typed before it dropped. Called before
// the run begins, so the exit handlers the run registers later (the removal
// of temporary names, a closed pipe held back) have done their work by then.
void hold_window_until_enter(bool output_ends_with_empty_line);

// From here on, a run that ends before note_run_completed says so at its
// end, in one sentence: whether the user's answer to the overwrite question
// or an error stopped it, and how many files it had written
// (settings.files_written) into `folder` (nullptr: the current folder, not
// named). Called once the archive is open and before the output folder is
// entered or made. `folder` must outlive the run.
void explain_an_early_end(const char* folder);

// The run reached its summary line: nothing to explain.
void note_run_completed();
