// The worker threads of a build that has threads (see worker_threads.h).
#include "extract/worker_threads.h"

#include "platform/platform_threads.h"

namespace {

class SystemWorkerThreads final : public WorkerThreads {
public:
    unsigned processor_count() const override { return platform_processor_count(); }
    size_t thread_footprint() const override { return platform_thread_footprint(); }
    void prepare_for_threads() override
    {
        platform_hold_broken_pipe();
        platform_share_allocator_between_threads();
        platform_hold_file_size_signal();
    }
    void threads_started() override { platform_release_file_size_signal(); }
    std::unique_ptr<AheadLedger> make_ledger(unsigned worker_count) override
    {
        return make_ahead_ledger(worker_count);
    }
};

} // namespace

WorkerThreads* worker_threads()
{
    static SystemWorkerThreads threads;
    return &threads;
}
