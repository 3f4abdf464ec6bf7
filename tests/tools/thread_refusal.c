/* Loaded with LD_PRELOAD into a program under test: pthread_create succeeds
 * for the first UNVEQ_THREADS_ALLOWED calls (0 when unset) and refuses every
 * later one with EAGAIN, as the system does when a process may have no more
 * threads. It shows what a program does when its workers cannot all start. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>

typedef int (*create_function)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

static atomic_long calls;

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument)
{
    const char* allowed = getenv("UNVEQ_THREADS_ALLOWED");
    if (atomic_fetch_add(&calls, 1) >= (allowed != NULL ? atol(allowed) : 0))
        return EAGAIN;
    create_function real = (create_function)dlsym(RTLD_NEXT, "pthread_create");
    return real != NULL ? real(thread, attributes, start, argument) : EAGAIN;
}
