// The ordered pipeline (see ordered_pipeline.h).
//
// One lock guards all of the pipeline's state: the two queues, the held
// total and every job's started/finished flags. A job's own fields are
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
    {
        std::lock_guard<std::mutex> guard(lock_);
        job->started = false;
        job->finished = !job->needs_work;
        job->skipped = false;
        in_order_.push_back(job);
        held_bytes_ += job->held_bytes;
        if (job->needs_work && !threads_.empty())
            queued_.push_back(job);
    }
    if (job->needs_work && !threads_.empty())
        work_ready_.notify_one();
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
    job_done_.wait(guard, [&] { return front->finished || (bytes != 0 && room_for(bytes)); });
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
        for (PipelineJob* job : queued_) {
            job->skipped = true;
            job->finished = true;
        }
        queued_.clear();
    }
    job_done_.notify_all();
}

void OrderedPipeline::finish(PipelineJob* job, size_t still_held)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (still_held < job->held_bytes) {
            held_bytes_ -= job->held_bytes - still_held;
            job->held_bytes = still_held;
        }
        job->finished = true;
    }
    job_done_.notify_all();
}

void OrderedPipeline::work(unsigned worker)
{
    for (;;) {
        PipelineJob* job = nullptr;
        {
            std::unique_lock<std::mutex> guard(lock_);
            work_ready_.wait(guard, [&] { return stopping_ || !queued_.empty(); });
            if (stopping_)
                return;
            job = queued_.front();
            queued_.pop_front();
            job->started = true;
        }
        size_t still_held = run_(context_, job, worker);
        finish(job, still_held);
    }
}
