// The ordered pipeline (see ordered_pipeline.h).
//
// The order of the jobs and the count inside belong to the taking thread
// alone. The queue of jobs for the threads, the places in use and who waits
// for what are under one lock. A job's finished flag and the held total are
// atomic: a thread finishes its job (release) and then takes the lock to
// see whether the taker waits for it, while the taker checks the flag
// (acquire) under that lock before it waits, so no wake is lost and the
// job's own fields are handed over with the flag.
#include "extract/ordered_pipeline.h"

#include "output/start_threads.h"

OrderedPipeline::OrderedPipeline(unsigned thread_count, size_t max_jobs, PipelineHeld max_held,
                                 RunPipelineJob run, void* context)
    : run_(run), context_(context), max_jobs_(max_jobs > 0 ? max_jobs : 1), max_held_(max_held)
{
    // Worker numbers are given in the order the threads start, so the ones
    // that start use the first states; with none, the taking thread runs
    // each job itself as worker 0 (wait_front_or_room).
    threads_.reserve(thread_count);
    start_worker_threads(&threads_, thread_count, [this](unsigned worker) { work(worker); });
}

OrderedPipeline::~OrderedPipeline()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

namespace {
bool fits(size_t held, size_t wanted, size_t cap)
{
    return held == 0 || (held <= cap && wanted <= cap - held);
}
} // namespace

bool OrderedPipeline::is_large(const PipelineHeld& held)
{
    return held.memory >= shared_place_bytes || held.disk != 0;
}

bool OrderedPipeline::bytes_fit(PipelineHeld wanted) const
{
    return fits(held_memory_.load(std::memory_order_acquire), wanted.memory, max_held_.memory) &&
           fits(held_disk_.load(std::memory_order_acquire), wanted.disk, max_held_.disk);
}

bool OrderedPipeline::has_room(PipelineHeld held) const
{
    return in_order_.size() < max_jobs_ && bytes_fit(held);
}

void OrderedPipeline::give_back(PipelineJob* job, PipelineHeld still_held)
{
    if (still_held.memory < job->held.memory) {
        held_memory_.fetch_sub(job->held.memory - still_held.memory, std::memory_order_release);
        job->held.memory = still_held.memory;
    }
    if (still_held.disk < job->held.disk) {
        held_disk_.fetch_sub(job->held.disk - still_held.disk, std::memory_order_release);
        job->held.disk = still_held.disk;
    }
}

void OrderedPipeline::push(PipelineJob* job)
{
    job->skipped = false;
    job->finished.store(!job->needs_work, std::memory_order_relaxed);
    in_order_.push_back(job);
    held_memory_.fetch_add(job->held.memory, std::memory_order_relaxed);
    held_disk_.fetch_add(job->held.disk, std::memory_order_relaxed);
    if (!job->needs_work || threads_.empty())
        return;

    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        bool new_run = queued_.empty() || queued_.back().place != job->place;
        if (new_run) {
            queued_.push_back({job->place, {}, 0});
            if (!spare_lists_.empty()) {
                queued_.back().jobs = std::move(spare_lists_.back());
                spare_lists_.pop_back();
            }
        }
        queued_.back().jobs.push_back(job);
        ++queued_count_;
        // Only a job that a waiting thread could take is worth a wake: the
        // first of a place no thread is in, or a large one.
        wake = idle_threads_ > 0 &&
               ((new_run && !is_busy(job->place)) || is_large(job->held));
    }
    if (wake)
        work_ready_.notify_one();
}

bool OrderedPipeline::wait_front_or_room(const PipelineHeld* wanted)
{
    PipelineJob* front = in_order_.front();
    if (threads_.empty()) {
        if (!front->finished.load(std::memory_order_relaxed)) {
            give_back(front, run_(context_, front, 0));
            front->finished.store(true, std::memory_order_relaxed);
        }
        return true;
    }
    // Room counts only while the count is below its cap: the count changes
    // only here, the bytes as the threads give them back.
    bool wants_room = wanted != nullptr && in_order_.size() < max_jobs_;
    auto ready = [&] {
        return front->finished.load(std::memory_order_acquire) ||
               (wants_room && bytes_fit(*wanted));
    };
    if (ready())
        return front->finished.load(std::memory_order_acquire);
    std::unique_lock<std::mutex> guard(lock_);
    waiting_for_ = front;
    taker_wants_room_ = wants_room;
    if (wants_room)
        taker_wants_ = *wanted;
    if (should_wake_one())
        work_ready_.notify_one();
    job_done_.wait(guard, ready);
    waiting_for_ = nullptr;
    taker_wants_room_ = false;
    return front->finished.load(std::memory_order_acquire);
}

PipelineJob* OrderedPipeline::wait_front()
{
    while (!wait_front_or_room(nullptr)) {
    }
    return in_order_.front();
}

void OrderedPipeline::pop_front()
{
    PipelineJob* front = in_order_.front();
    give_back(front, PipelineHeld());
    in_order_.pop_front();
}

void OrderedPipeline::cancel()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (PlaceRun& run : queued_) {
            for (; !run.empty(); ++run.next) {
                PipelineJob* job = run.front();
                job->skipped = true;
                job->finished.store(true, std::memory_order_release);
            }
        }
        queued_.clear();
        queued_count_ = 0;
    }
    job_done_.notify_all();
}

void OrderedPipeline::finish_batch(const std::vector<PipelineJob*>& batch,
                                   const std::vector<PipelineHeld>& still_held)
{
    // Once a job is finished the taker may take it out and reuse it at
    // once: nothing of it is read after that.
    uint64_t place = batch.front()->place;
    for (size_t index = 0; index < batch.size(); ++index) {
        PipelineJob* job = batch[index];
        give_back(job, still_held[index]);
        job->finished.store(true, std::memory_order_release);
    }
    bool wake_taker = false;
    bool wake_thread = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        leave_place(place);
        wake_thread = should_wake_one();
        // Waking the taker for every job would cost a switch per job; it
        // waits for the front, or for room.
        wake_taker = waiting_for_ != nullptr &&
                     (waiting_for_->finished.load(std::memory_order_acquire) ||
                      (taker_wants_room_ && bytes_fit(taker_wants_)));
    }
    if (wake_taker)
        job_done_.notify_all();
    if (wake_thread)
        work_ready_.notify_one();
}

bool OrderedPipeline::is_busy(uint64_t place) const
{
    for (const BusyPlace& busy : busy_places_) {
        if (busy.place == place)
            return true;
    }
    return false;
}

std::deque<OrderedPipeline::PlaceRun>::iterator OrderedPipeline::find_takeable()
{
    auto run = queued_.begin();
    while (run != queued_.end() && is_busy(run->place))
        ++run;
    if (run != queued_.end())
        return run;
    // Every queued place has a thread; a large job may still join one.
    for (run = queued_.begin(); run != queued_.end(); ++run) {
        if (is_large(run->front()->held))
            return run;
    }
    return run;
}

void OrderedPipeline::take_batch(std::vector<PipelineJob*>* batch)
{
    auto run = find_takeable();
    size_t batch_bytes = 0;
    auto weight = [](const PipelineJob* job) { return job->held.memory + job->held.disk; };
    while (!run->empty() && batch->size() < max_batch_jobs &&
           (batch->empty() || batch_bytes + weight(run->front()) <= max_batch_bytes)) {
        PipelineJob* job = run->front();
        ++run->next;
        --queued_count_;
        batch_bytes += weight(job);
        batch->push_back(job);
    }
    uint64_t place = run->place;
    if (run->empty()) {
        if (spare_lists_.size() < max_spare_lists) {
            run->jobs.clear();
            spare_lists_.push_back(std::move(run->jobs));
        }
        queued_.erase(run);
    }
    for (BusyPlace& busy : busy_places_) {
        if (busy.place == place) {
            ++busy.threads;
            return;
        }
    }
    busy_places_.push_back({place, 1});
}

void OrderedPipeline::leave_place(uint64_t place)
{
    for (size_t index = 0; index < busy_places_.size(); ++index) {
        if (busy_places_[index].place != place)
            continue;
        if (--busy_places_[index].threads == 0) {
            busy_places_[index] = busy_places_.back();
            busy_places_.pop_back();
        }
        return;
    }
}

// Waking a thread costs the waker a system call and more, which for small
// jobs is as much as the job. So a thread is woken only for a job it could
// take (see push), and a thread that wakes and sees more it could take
// wakes the next.
bool OrderedPipeline::should_wake_one()
{
    return idle_threads_ > 0 && queued_count_ > 0 && find_takeable() != queued_.end();
}

void OrderedPipeline::work(unsigned worker)
{
    std::vector<PipelineJob*> batch;
    std::vector<PipelineHeld> still_held;
    for (;;) {
        bool wake_next = false;
        batch.clear();
        {
            std::unique_lock<std::mutex> guard(lock_);
            ++idle_threads_;
            work_ready_.wait(guard,
                             [&] { return stopping_ || find_takeable() != queued_.end(); });
            --idle_threads_;
            if (stopping_)
                return;
            take_batch(&batch);
            wake_next = should_wake_one();
        }
        if (wake_next)
            work_ready_.notify_one();
        still_held.clear();
        for (PipelineJob* job : batch)
            still_held.push_back(run_(context_, job, worker));
        finish_batch(batch, still_held);
    }
}
