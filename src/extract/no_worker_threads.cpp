// A build without threads (the web edition, compiled without them): there
// are no worker threads, so every run is the walk's alone (see
// worker_threads.h).
#include "extract/worker_threads.h"

WorkerThreads* worker_threads()
{
    return nullptr;
}
