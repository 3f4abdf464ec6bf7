// The default number of workers (see worker_count.h).
#include "output/worker_count.h"

#include "platform/platform.h"

unsigned default_worker_count()
{
    unsigned processors = platform_processor_count();
    return processors < max_default_workers ? processors : max_default_workers;
}
