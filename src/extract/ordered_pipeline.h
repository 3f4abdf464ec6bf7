// An ordered pipeline: jobs go in in one order, are worked on by a fixed set
// of threads in any order, and come out in the order they went in.
//
// The thread that pushes the jobs is also the one that takes them out; it
// owns the order. Each job holds some memory and some disk space while it is
// in the pipeline (its reservation, `held`), and the pipeline keeps each
// total below a cap, so that many threads never mean many large jobs in
// memory (or in temporary files) at once: a job that does not fit waits
// outside until enough has come out, except that a pipeline holding nothing
// of a kind takes any job, however large. The number of jobs inside is
// capped as well.
//
// Jobs may name a place they work in (`place`, say the folder a file goes
// to). A thread takes the oldest queued job whose place no other thread is
// working in; when every queued job's place is taken, it takes the oldest
// large job (shared_place_bytes or more), and otherwise waits. File systems
// lock a folder while a file is created in it, so threads creating small
// files side by side in one folder mostly wait for each other (spinning on
// the lock, at the cost of the processors), while threads in different
// folders do not; a large job is mostly unpacking and writing, which one
// folder does not hold up.
//
// A thread takes several small consecutive jobs of one place at once (see
// max_batch_jobs).
//
// With no threads at all the pipeline still works: the job at the front is
// run on the taking thread when it is taken, so a one-thread run does its
// work in exactly the order of the jobs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// Bytes a job holds: in memory, and on disk (temporary files).
struct PipelineHeld {
    size_t memory = 0;
    size_t disk = 0;
};

struct PipelineJob {
    PipelineHeld held;      // the job's reservation, set before it is pushed
    bool needs_work = true; // false: ready as soon as it is pushed
    uint64_t place = 0;     // where the job works; jobs of one place prefer one thread

    // Set by the pipeline. Whatever the job's thread wrote before `finished`
    // is visible to the taking thread once it has seen `finished`.
    std::atomic<bool> finished{false};
    bool skipped = false; // finished by cancel() without being run
};

// Runs one job on worker `worker` (0 to thread count - 1; 0 on the taking
// thread for a pipeline without threads) and returns the bytes the job still
// holds afterwards, at most its reservation.
using RunPipelineJob = PipelineHeld (*)(void* context, PipelineJob* job, unsigned worker);

class OrderedPipeline {
public:
    OrderedPipeline(unsigned thread_count, size_t max_jobs, PipelineHeld max_held,
                    RunPipelineJob run, void* context);
    ~OrderedPipeline(); // lets the jobs being run finish, drops the queued ones
                        // and ends the threads
    OrderedPipeline(const OrderedPipeline&) = delete;
    OrderedPipeline& operator=(const OrderedPipeline&) = delete;

    // Everything below is for the taking thread only.

    unsigned thread_count() const { return static_cast<unsigned>(threads_.size()); }
    size_t size() const { return in_order_.size(); } // jobs inside, finished or not

    // Whether a job holding `held` may be pushed now: fewer jobs than the
    // cap, and each kind of bytes fits under its cap or none is held.
    bool has_room(PipelineHeld held) const;

    // Appends a job (the caller checked has_room) and queues it for a thread.
    void push(PipelineJob* job);

    // Blocks until the front job is finished or, when `wanted` is given,
    // until a job holding that has room; true when the front is finished.
    // Without threads the front is run here. The pipeline must not be empty.
    bool wait_front_or_room(const PipelineHeld* wanted);

    // Blocks until the front job is finished and returns it.
    PipelineJob* wait_front();

    // Removes the finished front job; its held bytes are given back.
    void pop_front();

    // Jobs not yet started are finished as skipped, without being run.
    // Jobs being run go on to their end.
    void cancel();

private:
    // Consecutive queued jobs of one place: those of `jobs` from `next` on.
    // A run is made by the taking thread and ends on the thread that takes
    // its last job; its list goes back to spare_lists_ rather than to the
    // allocator, whose one lock for all threads would make them wait for
    // each other.
    struct PlaceRun {
        uint64_t place;
        std::vector<PipelineJob*> jobs;
        size_t next = 0;

        bool empty() const { return next == jobs.size(); }
        PipelineJob* front() const { return jobs[next]; }
    };
    struct BusyPlace {
        uint64_t place;
        unsigned threads;
    };

    void work(unsigned worker);
    bool bytes_fit(PipelineHeld held) const;
    // A job that may join a place another thread works in.
    static bool is_large(const PipelineHeld& held);
    void give_back(PipelineJob* job, PipelineHeld still_held);
    void finish_batch(const std::vector<PipelineJob*>& batch,
                      const std::vector<PipelineHeld>& still_held);

    // With the lock held:
    bool is_busy(uint64_t place) const;
    std::deque<PlaceRun>::iterator find_takeable(); // queued_.end() when none
    void take_batch(std::vector<PipelineJob*>* batch); // find_takeable() found one
    void leave_place(uint64_t place);
    bool should_wake_one();

    static constexpr size_t shared_place_bytes = size_t{256} << 10;
    // A thread takes up to this many consecutive jobs of one place at once,
    // as long as they hold no more than max_batch_bytes together (a job
    // larger than that goes alone): one round of the lock and of waking
    // for many small jobs.
    static constexpr size_t max_batch_jobs = 16;
    // Emptied lists kept at most for new runs.
    static constexpr size_t max_spare_lists = 256;
    static constexpr size_t max_batch_bytes = size_t{256} << 10;

    RunPipelineJob run_;
    void* context_;
    size_t max_jobs_;
    PipelineHeld max_held_;

    // The taking thread's own.
    std::deque<PipelineJob*> in_order_; // every job inside, oldest first

    // Given back by the threads as their jobs let go of memory and disk.
    std::atomic<size_t> held_memory_{0};
    std::atomic<size_t> held_disk_{0};

    std::mutex lock_; // guards everything below
    std::condition_variable work_ready_; // a job a thread could take was queued, or stopping
    std::condition_variable job_done_;   // the job or the room the taker waits for
    std::deque<PlaceRun> queued_;        // jobs waiting for a thread, oldest first
    std::vector<std::vector<PipelineJob*>> spare_lists_; // emptied, for new runs
    size_t queued_count_ = 0;            // jobs in queued_
    std::vector<BusyPlace> busy_places_; // places threads are working in
    unsigned idle_threads_ = 0;          // threads waiting for a job
    PipelineJob* waiting_for_ = nullptr; // the front the taker waits for, or null
    bool taker_wants_room_ = false;      // it also waits for room for taker_wants_
    PipelineHeld taker_wants_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};
