// POSIX implementation of threads and their memory (see platform_threads.h).
#include "platform/platform_threads.h"
#include "platform/platform_posix_shared.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <thread>

unsigned platform_processor_count()
{
    // The affinity mask is what the process may use (a container or taskset
    // may allow fewer processors than the machine has).
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return static_cast<unsigned>(CPU_COUNT(&allowed));
    unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

void platform_share_allocator_between_threads()
{
#if defined(__GLIBC__)
    // glibc gives threads arenas of their own, up to eight per processor, and
    // memory freed into an arena serves only the threads that use that arena;
    // it also raises its mmap threshold to the largest block freed, so large
    // entry buffers land in the arenas and stay there. With dozens of workers
    // the arenas' free memory then grew to several times what was in use. One
    // arena lets every thread reuse what any other freed; the workers
    // allocate only a few times per entry, so its lock is seldom contended.
    (void)mallopt(M_ARENA_MAX, 1);
#endif
}

size_t platform_thread_footprint()
{
    // The stack pages a worker touches, its thread-local storage and the
    // allocator's cache for it: measured at about 16 KiB a thread with 256
    // workers, counted with room to spare.
    return size_t{64} << 10;
}

void platform_hold_broken_pipe()
{
    sigset_t broken_pipe = broken_pipe_set();
    pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);
}

void platform_hold_file_size_signal()
{
    // The signal of a write over the limit goes to the writing thread; held
    // back there it is never delivered, and the write fails with EFBIG.
    sigset_t file_size;
    sigemptyset(&file_size);
    sigaddset(&file_size, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &file_size, nullptr);
}

void platform_release_file_size_signal()
{
    sigset_t file_size;
    sigemptyset(&file_size);
    sigaddset(&file_size, SIGXFSZ);
    pthread_sigmask(SIG_UNBLOCK, &file_size, nullptr);
}
