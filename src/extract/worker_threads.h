// What a run with worker threads needs beyond the walk, behind one seam
// that the build chooses: where the build has threads (worker_threads.cpp),
// the processors a run may use, what the system must be told before the
// first thread starts and after, the memory a thread costs, and the ledger
// of the files the workers write ahead (write_ahead.h). The web edition's
// build has no threads (no_worker_threads.cpp): there is none of this, and
// every run goes through the walk alone, as with one worker, so nothing of
// the threaded side is linked into it.
#pragma once

#include <cstddef>
#include <memory>

#include "extract/write_ahead.h"

class WorkerThreads {
public:
    virtual ~WorkerThreads() = default;

    // How many processors this process may run on (at least 1).
    virtual unsigned processor_count() const = 0;

    // The memory a running thread costs the process beyond what it
    // allocates.
    virtual size_t thread_footprint() const = 0;

    // Before the first worker starts, on the walk: a closed pipe and a write
    // over the file size limit no longer end the process at the write, in
    // the walk and every thread it starts, and the threads share one
    // allocator (platform_threads.h).
    virtual void prepare_for_threads() = 0;

    // Once the workers have started: the walk's own writes over a file size
    // limit end the run again as they would without workers.
    virtual void threads_started() = 0;

    // A fresh ledger for the files `worker_count` workers write ahead.
    virtual std::unique_ptr<AheadLedger> make_ledger(unsigned worker_count) = 0;
};

// The build's worker threads, or nullptr in a build without threads.
WorkerThreads* worker_threads();
