// The -f name filter.
#pragma once

// Case-insensitive match of `name` against a pattern of "*" and "?", in one
// forward pass with a single remembered star (see wildcard.cpp for how that
// differs from full matching). Returns 0 on a match, -1 otherwise; a null
// pattern matches everything.
int wildcard_match(const char* name, const char* pattern);
