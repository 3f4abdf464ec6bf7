// The workers of a packing run (see pack_pipeline.h).
#include "pack/pack_pipeline.h"

#include <algorithm>

#include "output/start_threads.h"

PackPipeline::PackPipeline(const ArchivePlan& plan, unsigned workers,
                           const std::string& temp_folder)
    : plan_(plan), temp_folder_(temp_folder), results_(plan.entries.size()),
      failures_(plan.entries.size()), done_(plan.entries.size(), false),
      held_(plan.entries.size(), 0)
{
    if (workers <= 1)
        return;
    // With no thread at all, take() packs each entry itself.
    start_worker_threads(&threads_, workers, [this](unsigned) { work(); });
}

PackPipeline::~PackPipeline()
{
    stop();
}

PackedData* PackPipeline::take(size_t index)
{
    if (threads_.empty()) {
        pack_one(&own_thread_, index);
        return &results_[index];
    }
    std::unique_lock<std::mutex> hold(lock_);
    entry_done_.wait(hold, [&] { return done_[index]; });
    if (failures_[index] != nullptr)
        std::rethrow_exception(failures_[index]);
    return &results_[index];
}

void PackPipeline::release(size_t index)
{
    results_[index] = PackedData();
    bool claimable;
    {
        std::lock_guard<std::mutex> hold(lock_);
        written_ = index + 1;
        // What the claim counted, not what the entry would count now: the
        // writer may have changed how the entry is written since.
        held_bytes_ -= held_[index];
        held_[index] = 0;
        claimable = room_for_batch();
    }
    // One idle worker wakes, and wakes the next while there is room for
    // more (see work).
    if (claimable)
        room_.notify_one();
}

// Workers held back by the bounds wake when the writer waits for the next
// entry, or once there is room for a batch of entries, not for each entry
// the writer releases: a wake per entry would cost a switch of threads per
// entry, more than packing a small stored one takes.
bool PackPipeline::room_for_batch() const
{
    if (!may_claim())
        return false;
    if (next_ == written_)
        return true;
    return next_ + wake_batch <= written_ + max_ahead && held_bytes_ <= max_held_bytes / 2;
}

// What the result of an entry may hold in memory.
uint64_t PackPipeline::held_by(size_t index) const
{
    const PlannedEntry& entry = plan_.entries[index];
    return entry.from_original ? 0 : std::min<uint64_t>(entry.size, pack_in_memory_limit);
}

// The next entry may be claimed: it is the one the writer waits for, or its
// result fits what is left of the memory.
bool PackPipeline::may_claim() const
{
    if (next_ >= results_.size() || next_ >= written_ + max_ahead)
        return false;
    return next_ == written_ || held_bytes_ + held_by(next_) <= max_held_bytes;
}

void PackPipeline::pack_one(PackerThread* thread, size_t index)
{
    const PlannedEntry& entry = plan_.entries[index];
    if (entry.from_original)
        return;
    EntryPacking packing{entry.compress ? entry.method : PackMethod::stored,
                         plan_.settings.level, entry.action == EntryAction::repacked};
    pack_entry(thread, packing, entry.source_path, entry.size, temp_folder_, &results_[index]);
}

void PackPipeline::work()
{
    PackerThread thread;
    for (;;) {
        size_t index;
        bool more_claimable;
        {
            std::unique_lock<std::mutex> hold(lock_);
            room_.wait(hold, [&] { return stopping_ || next_ >= results_.size() || may_claim(); });
            if (stopping_ || next_ >= results_.size())
                return;
            index = next_++;
            held_[index] = held_by(index);
            held_bytes_ += held_[index];
            more_claimable = may_claim();
        }
        if (more_claimable)
            room_.notify_one();
        std::exception_ptr failure;
        try {
            pack_one(&thread, index);
        } catch (...) {
            failure = std::current_exception();
        }
        bool awaited;
        {
            std::lock_guard<std::mutex> hold(lock_);
            done_[index] = true;
            failures_[index] = failure;
            // The writer takes entries in table order and waits only for
            // the one after those it has written.
            awaited = index == written_;
        }
        if (awaited)
            entry_done_.notify_one();
    }
}

// Lets each worker finish the entry it packs, and joins them.
void PackPipeline::stop()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    room_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
    threads_.clear();
}
