// Several items dropped at once (see dropped_items.h).
#include "cli/dropped_items.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

bool may_be_dropped(const char* argument)
{
    return !(strlen(argument) == 2 && (argument[0] == '-' || argument[0] == '/'));
}

void handle_each_drop(int argc, char** argv, DropOutcome (*handle)(const char* item))
{
    std::vector<DropOutcome> outcomes;
    for (int index = 1; index < argc; ++index) {
        if (index > 1)
            putchar('\n');
        outcomes.push_back(handle(argv[index]));
    }
    bool all_succeeded = true;
    putchar('\n');
    for (const DropOutcome& outcome : outcomes) {
        printf("- %s\n", outcome.line.c_str());
        all_succeeded = all_succeeded && outcome.succeeded;
    }
    exit(all_succeeded ? 0 : 1);
}

DropOutcome outcome_of_run(const char* item, int status, const std::string& done)
{
    DropOutcome outcome;
    outcome.succeeded = status == 0;
    if (status == 0)
        outcome.line = done;
    else if (status < 0)
        outcome.line = std::string(item) + ": could not be started (" + strerror(errno) + ")";
    else
        outcome.line = std::string(item) + ": stopped, as said above";
    return outcome;
}
