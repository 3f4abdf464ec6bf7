// Sanitizer reports of the tool, told apart from its own exit status.
//
// AddressSanitizer and UBSan end a process with status 1 by default, the
// status the tool itself uses for every error, so a memory fault in a child
// would pass for an ordinary failure. Before any child runs, this gives the
// sanitizers their own statuses in the environment the children inherit.
#pragma once

namespace veqtest {

// Status of a child that AddressSanitizer (or LeakSanitizer) stopped.
constexpr int address_sanitizer_status = 86;
// Status of a child that UBSan stopped.
constexpr int undefined_behaviour_status = 87;

// Appends the exit codes to ASAN_OPTIONS, LSAN_OPTIONS and UBSAN_OPTIONS,
// keeping what they already hold. Idempotent.
void give_sanitizers_their_own_status();

// Turns off LeakSanitizer in the children: its scan at exit doubles the cost
// of a run, and the tool frees nothing by design (every buffer lives until
// exit), so it has no leak to find. For the whole-tool fuzz target, where
// runs per second are what count.
void skip_leak_checks_in_children();

} // namespace veqtest
