// A run in a console window of its own (see own_window.h).
#include "cli/own_window.h"

#include <cstdio>
#include <cstdlib>

const char close_window_prompt[] = "Press Enter to close this window.";

OwnWindowRun plan_own_window_run(bool console_is_own, int argc)
{
    OwnWindowRun run;
    run.hold_window = console_is_own;
    // With a single argument there are no options, so no -d: the argument
    // is the archive (an archive dropped on the program arrives so).
    run.extract_beside_archive = console_is_own && argc == 2;
    return run;
}

namespace {

bool empty_line_before_prompt = true;

void wait_for_enter()
{
    printf("%s%s", empty_line_before_prompt ? "\n" : "", close_window_prompt);
    // Whatever the line holds, or the end of input, closes the window.
    int character;
    do
        character = getchar();
    while (character != '\n' && character != EOF);
}

} // namespace

void hold_window_until_enter(bool output_ends_with_empty_line)
{
    empty_line_before_prompt = !output_ends_with_empty_line;
    // Handlers run in the reverse order of registration: this one, made
    // before the run begins, runs last.
    atexit(wait_for_enter);
}
