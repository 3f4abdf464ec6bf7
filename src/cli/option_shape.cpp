// Options of both programs (see option_shape.h).
#include "cli/option_shape.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool has_option_shape(const char* argument, const char* letters)
{
    // The length test must come first: strchr also finds the terminating NUL, so a lone "-" would
    // otherwise pass as an option.
    return strlen(argument) == 2 && (argument[0] == '-' || argument[0] == '/') &&
           strchr(letters, argument[1]) != nullptr;
}

void reject_argument(const char* argument)
{
    printf("\nError: wrong argument (%s)\n", argument);
    exit(1);
}

int parse_number(const char* value, int largest)
{
    // Without this test the loop would not run and an empty value would count as 0.
    if (*value == '\0')
        return -1;
    int number = 0;
    for (const char* digit = value; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9')
            return -1;
        number = number * 10 + (*digit - '0');
        // Tested after each digit, so a long value stops before the next multiplication: with
        // `largest` 256, "2570" is refused at 257.
        if (number > largest)
            return -1;
    }
    return number;
}
