// The -f name filter: "*" and "?" wildcards, case-insensitive.
//
// One forward pass over the name with a single resume position: the pattern
// position just after the last star seen. On a mismatch the pattern goes back
// to that position but the name does not: it goes on after the character that
// failed, instead of rewinding to one past where the star's span began as a
// full (backtracking) matcher would. So a star cannot absorb a repeated
// prefix: "*ab" does not match "aab", "*.dds" does not match "x..dds", and
// "*a" does not match "aa". That behaviour is what selects entries.
#include "archive/wildcard.h"

#include <cctype>

int wildcard_match(const char* name, const char* pattern)
{
    if (pattern == nullptr)
        return 0;
    // Bytes compare as unsigned values after tolower in the "C" locale (the
    // tool never changes it), so only ASCII letters fold.
    const unsigned char* name_at = reinterpret_cast<const unsigned char*>(name);
    const unsigned char* pattern_at = reinterpret_cast<const unsigned char*>(pattern);
    const unsigned char* resume_at = nullptr;

    for (;;) {
        if (*name_at == '\0') {
            if (*pattern_at == '\0')
                return 0;
            if (*pattern_at != '*')
                return -1; // "?" or a character cannot match the end of the name
            resume_at = pattern_at + 1;
            pattern_at = resume_at;
            continue;
        }
        if (*pattern_at == '*') {
            resume_at = pattern_at + 1;
            pattern_at = resume_at;
        } else if (*pattern_at != '\0' &&
                   (*pattern_at == '?' || tolower(*name_at) == tolower(*pattern_at))) {
            ++name_at;
            ++pattern_at;
        } else if (resume_at == nullptr) {
            return -1;
        } else {
            // The pattern ran out or the character failed: the last star
            // absorbs this name character.
            ++name_at;
            pattern_at = resume_at;
        }
    }
}
