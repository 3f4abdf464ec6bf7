// The ordered pipeline (see ordered_pipeline.h).
//
// One lock guards all of the pipeline's state: the queues, the busy places,
// the held total and every job's started/finished flags. A job's own fields are
// written by the thread that runs it and read by the taking thread only after
// it has seen the job finished under the lock, so the lock hands them over.
#include "extract/ordered_pipeline.h"


OrderedPipeline::OrderedPipeline(unsigned thread_count, size_t max_jobs, size_t max_held_bytes,
                                 RunPipelineJob run, void* context)
    : run_(run), context_(context), max_jobs_(max_jobs > 0 ? max_jobs : 1),
      max_held_bytes_(max_held_bytes)
{
    threads_.reserve(thread_count);
    for (unsigned worker = 0; worker < thread_count; ++worker)
        threads_.emplace_back(&OrderedPipeline::work, this, worker);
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

size_t OrderedPipeline::size() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return in_order_.size();
}

bool OrderedPipeline::has_room(size_t bytes) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return room_for(bytes);
}

bool OrderedPipeline::room_for(size_t bytes) const
{
    if (in_order_.size() >= max_jobs_)
        return false;
    return held_bytes_ == 0 ||
           (held_bytes_ <= max_held_bytes_ && bytes <= max_held_bytes_ - held_bytes_);
}

void OrderedPipeline::push(PipelineJob* job)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        job->started = false;
        job->finished = !job->needs_work;
        job->skipped = false;
        in_order_.push_back(job);
        held_bytes_ += job->held_bytes;
        if (job->needs_work && !threads_.empty()) {
            bool new_run = queued_.empty() || queued_.back().place != job->place;
            if (new_run)
                queued_.push_back({job->place, {}});
            queued_.back().jobs.push_back(job);
            ++queued_count_;
            // Only a job that a waiting thread could take is worth a wake:
            // the first of a place no thread is in, or a large one.
            wake = idle_threads_ > 0 &&
                   ((new_run && !is_busy(job->place)) || job->held_bytes >= shared_place_bytes);
        }
    }
    if (wake)
        work_ready_.notify_one();
}

// Waking a thread costs the waker a system call and more, which for small
// jobs is as much as the job. So a thread is woken only for a job it could
// take (see push), and a thread that wakes and sees more it could take
// wakes the next.
bool OrderedPipeline::should_wake_one()
{
    return idle_threads_ > 0 && queued_count_ > 0 && find_takeable() != queued_.end();
}

bool OrderedPipeline::wait_front_or_room(size_t bytes)
{
    std::unique_lock<std::mutex> guard(lock_);
    PipelineJob* front = in_order_.front();
    if (threads_.empty()) {
        if (!front->finished) {
            front->started = true;
            guard.unlock();
            size_t still_held = run_(context_, front, 0);
            finish(front, still_held);
        }
        return true;
    }
    taker_waiting_ = true;
    taker_wants_ = bytes;
    if (should_wake_one())
        work_ready_.notify_one();
    job_done_.wait(guard, [&] { return front->finished || (bytes != 0 && room_for(bytes)); });
    taker_waiting_ = false;
    return front->finished;
}

PipelineJob* OrderedPipeline::wait_front()
{
    while (!wait_front_or_room(0)) {
    }
    return in_order_.front();
}

void OrderedPipeline::pop_front()
{
    std::lock_guard<std::mutex> guard(lock_);
    PipelineJob* front = in_order_.front();
    held_bytes_ -= front->held_bytes;
    front->held_bytes = 0;
    in_order_.pop_front();
}

void OrderedPipeline::cancel()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (PlaceRun& run : queued_) {
            for (PipelineJob* job : run.jobs) {
                job->skipped = true;
                job->finished = true;
            }
        }
        queued_.clear();
        queued_count_ = 0;
    }
    job_done_.notify_all();
}

void OrderedPipeline::finish(PipelineJob* job, size_t still_held)
{
    std::vector<PipelineJob*> batch{job};
    std::vector<size_t> held{still_held};
    finish_batch(batch, held);
}

void OrderedPipeline::finish_batch(const std::vector<PipelineJob*>& batch,
                                   const std::vector<size_t>& still_held)
{
    bool wake_taker = false;
    bool wake_thread = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        bool front_finished = false;
        for (size_t index = 0; index < batch.size(); ++index) {
            PipelineJob* job = batch[index];
            if (still_held[index] < job->held_bytes) {
                held_bytes_ -= job->held_bytes - still_held[index];
                job->held_bytes = still_held[index];
            }
            job->finished = true;
            front_finished = front_finished || job == in_order_.front();
        }
        if (!threads_.empty()) {
            leave_place(batch.front()->place);
            wake_thread = should_wake_one();
        }
        // Waking the taker for every job would cost a switch per job; it
        // waits for the front, or for room.
        wake_taker = taker_waiting_ &&
                     (front_finished || (taker_wants_ != 0 && room_for(taker_wants_)));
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
        if (run->jobs.front()->held_bytes >= shared_place_bytes)
            return run;
    }
    return run;
}

void OrderedPipeline::take_batch(std::vector<PipelineJob*>* batch)
{
    auto run = find_takeable();
    size_t batch_bytes = 0;
    while (!run->jobs.empty() && batch->size() < max_batch_jobs &&
           (batch->empty() || batch_bytes + run->jobs.front()->held_bytes <= max_batch_bytes)) {
        PipelineJob* job = run->jobs.front();
        run->jobs.pop_front();
        --queued_count_;
        job->started = true;
        batch_bytes += job->held_bytes;
        batch->push_back(job);
    }
    uint64_t place = run->place;
    if (run->jobs.empty())
        queued_.erase(run);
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

void OrderedPipeline::work(unsigned worker)
{
    std::vector<PipelineJob*> batch;
    std::vector<size_t> still_held;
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
