// Threads and the process around them: the processors a run may use, the
// allocator and memory its threads share, and the signals a run with
// workers holds back before its first thread starts.
#pragma once

#include <cstddef>

// Threads: how many processors this process may run on (at least 1).
unsigned platform_processor_count();

// Called before the first worker thread starts: makes memory one thread frees
// serve the allocations of every other thread, so that the process holds
// about what its threads hold at once, not the sum of what each thread once
// held. Where the allocator gives threads pools of their own that keep the
// memory freed in them, this makes them share one.
void platform_share_allocator_between_threads();

// The memory a running thread costs the process beyond what it allocates:
// its stack as far as it is used and what the system keeps for it.
size_t platform_thread_footprint();

// A closed pipe on standard output or error normally ends the process at the
// write, wherever the run is. The parallel extraction has to take back the
// files it wrote ahead first, so it holds that signal back instead:
// platform_hold_broken_pipe makes writes to a closed pipe fail (EPIPE) in the
// calling thread and the threads it starts afterwards, with the signal kept
// pending (platform_console.h says how the run's end asks for it and lets it
// end the process). Systems without that signal do nothing.
void platform_hold_broken_pipe();

// A write past the process's file size limit (RLIMIT_FSIZE) normally ends
// the process by a signal, at the write. Workers that write files ahead must
// not end the run before the entry's turn would: platform_hold_file_size_signal
// makes such writes fail (EFBIG) instead, in the calling thread and the
// threads it starts afterwards, and platform_release_file_size_signal gives
// the calling thread the usual behaviour back. Systems without that signal
// do nothing.
void platform_hold_file_size_signal();
void platform_release_file_size_signal();
