// The workers of a packing run: entries packed side by side ahead of the
// writer, which takes them in table order.
//
// Workers run ahead as far as the memory their results hold allows (a large
// entry's result is in a temporary file and holds little), so that one
// large entry the writer waits for does not leave them idle. A worker only
// packs: it never prints and never ends the run. What it finds wrong with a
// file is part of the entry's result, and a failure that stops its packing
// (memory running out) is kept with the entry and thrown on the writer's
// thread when the writer takes that entry; so the run ends on the first
// failing entry in table order, whichever worker met a failure first, as a
// run with one worker ends. With one worker no thread is started and the
// writer packs each entry at its turn.
//
// The workers are joined when the pipeline goes, also when a failure of the
// writer unwinds past it, before the results' temporary files are discarded.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pack/archive_plan.h"
#include "pack/entry_packing.h"

class PackPipeline {
public:
    PackPipeline(const ArchivePlan& plan, unsigned workers, const std::string& temp_folder);
    ~PackPipeline();
    PackPipeline(const PackPipeline&) = delete;
    PackPipeline& operator=(const PackPipeline&) = delete;

    // The packed entry `index`, waiting for it; valid until release(index).
    // Entries are taken in table order. Throws what stopped a worker's
    // packing of the entry.
    PackedData* take(size_t index);

    // The writer is done with entry `index`.
    void release(size_t index);

private:
    // Results waiting for the writer hold at most this much memory, and at
    // most max_ahead entries are packed ahead of it.
    static constexpr uint64_t max_held_bytes = 24u << 20;
    static constexpr size_t max_ahead = 4096;
    // Idle workers are woken for this many entries at once (room_for_batch).
    static constexpr size_t wake_batch = max_ahead / 16;

    uint64_t held_by(size_t index) const;
    bool may_claim() const;
    bool room_for_batch() const;
    void pack_one(PackerThread* thread, size_t index);
    void work();
    void stop();

    const ArchivePlan& plan_;
    std::string temp_folder_;
    std::vector<PackedData> results_;
    std::vector<std::exception_ptr> failures_; // what stopped each entry's packing
    std::vector<bool> done_;
    std::vector<uint64_t> held_; // what each claimed entry counts in held_bytes_
    size_t next_ = 0;
    size_t written_ = 0;
    uint64_t held_bytes_ = 0;
    bool stopping_ = false;
    // lock_ guards every field above it. Two waits, so that no thread is
    // woken for what it does not wait for: the writer waits on entry_done_
    // for the entry it takes next, the idle workers on room_ for an entry
    // they may claim (or the end).
    std::mutex lock_;
    std::condition_variable entry_done_;
    std::condition_variable room_;
    std::vector<std::thread> threads_;
    PackerThread own_thread_;
};
