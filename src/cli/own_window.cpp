// A run in a console window of its own (see own_window.h).
#include "cli/own_window.h"

#include <cstdio>
#include <cstdlib>

#include "cli/checked_io.h"
#include "platform/platform.h"

const char close_window_prompt[] = "Press Enter to close this window.";

OwnWindowRun plan_own_window_run(bool console_is_own, bool for_a_drop, int argc,
                                 bool first_may_be_dropped)
{
    OwnWindowRun run;
    run.hold_window = console_is_own;
    // With a single argument there are no options, so no -d: the argument
    // is the archive (an archive dropped on the program arrives so).
    run.extract_beside_archive = (console_is_own || for_a_drop) && argc == 2;
    // Several arguments of which the first is no option would be refused as
    // a command line; in a window of its own they are what was dropped.
    run.several_drops = console_is_own && argc > 2 && first_may_be_dropped;
    run.show_banner = !for_a_drop;
    return run;
}

namespace {

bool empty_line_before_prompt = true;

void wait_for_enter()
{
    platform_discard_typed_ahead_keys();
    printf("%s%s", empty_line_before_prompt ? "\n" : "", close_window_prompt);
    // Whatever the line holds, or the end of input, closes the window.
    int character;
    do
        character = getchar();
    while (character != '\n' && character != EOF);
}

const char* explained_folder = nullptr;
bool run_completed = false;

void print_files_written()
{
    const unsigned count = settings.files_written;
    if (count == 0)
        printf("no file was written");
    else if (count == 1)
        printf("1 file was written");
    else
        printf("%u files were written", count);
}

void explain_end()
{
    if (run_completed)
        return;
    printf(settings.overwrite_refused ? "\nThe extraction stopped at your answer; "
                                      : "\nThe extraction stopped at the error above; ");
    print_files_written();
    if (explained_folder != nullptr)
        printf(" into %s", explained_folder);
    printf(".\n");
}

} // namespace

void hold_window_until_enter(bool output_ends_with_empty_line)
{
    empty_line_before_prompt = !output_ends_with_empty_line;
    // Handlers run in the reverse order of registration: this one, made
    // before the run begins, runs last.
    atexit(wait_for_enter);
}

void explain_an_early_end(const char* folder)
{
    explained_folder = folder;
    // Made after the hold and before the run's end in order
    // (end_in_order_at_exit): it runs after that, once the engine has taken
    // back what it made ahead and the hidden names are gone, before the wait.
    atexit(explain_end);
}

void note_run_completed()
{
    run_completed = true;
}
