// Windows implementation of threads and their memory (see
// platform_threads.h).
#include "platform/platform_threads.h"
#include "platform/platform_windows_shared.h"

#include <windows.h>

#include <errno.h>

using namespace windows_platform;

unsigned platform_processor_count()
{
    // The processors of the process's affinity mask (those of its processor
    // group), as a job object or "start /affinity" may allow fewer.
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) &&
        process_mask != 0) {
        unsigned count = 0;
        for (; process_mask != 0; process_mask &= process_mask - 1)
            ++count;
        return count;
    }
    SYSTEM_INFO information;
    GetSystemInfo(&information);
    return information.dwNumberOfProcessors > 0 ? information.dwNumberOfProcessors : 1;
}

// The C runtime allocates from the one process heap, which all threads
// share; blocks above about half a megabyte are mapped for themselves and
// given back when freed. There is nothing to set.
void platform_share_allocator_between_threads() {}

size_t platform_thread_footprint()
{
    // Windows itself commits a thread the used part of its stack and a few
    // pages of its own. Wine, where the tests run the Windows build, maps
    // every thread an area of about 1 MiB of its own beside the stack that
    // ends up resident whole (measured: 976 KiB a thread, whatever stack
    // size the program asks for), so that is what is counted: the Windows
    // build then stays within its budget under both.
    return size_t{1} << 20;
}

// Windows has no broken-pipe signal: a write to a closed pipe fails and is
// reported as any failed write, so there is never one to hold.
void platform_hold_broken_pipe() {}

// Nor a file-size signal: a write over a limit fails as any failed write.
void platform_hold_file_size_signal() {}
void platform_release_file_size_signal() {}
