// The reader's decoder trial over every entry of an original archive, each
// compared with the folder's file for it: which method each entry has, and
// which files are unchanged.
//
// The trial is sequential by nature (each entry starts from the index the
// one before left), but an attempt from index g that ends at index e is
// also the answer for every start from g to e: the decoders before e failed
// whatever came first. So workers run the entries ahead in runs of
// consecutive entries, each run guessing 0 for its first entry and the
// answer before for the others, and one pass in table order then takes each
// answer whose guess covers the real start, and runs again only the few
// others. The answers are those of one trial from the first entry to the
// last.
#pragma once

#include <cstdint>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "archive/entry_decoding.h"

struct TrialQuestion {
    ByteSource packed;       // the entry's data in the original
    uint32_t size = 0;       // the record's
    bool compressed = false;
    bool enters_trial = false; // a compressed entry extraction unpacks
    std::string file;        // the folder's file it is compared with, or empty
    uint64_t file_size = 0;
};

struct TrialFinding {
    int start_index = -1; // trial entries: the index the trial meets it at
    int end_index = -1;   // and leaves it at
    int content_decoder = -1; // the decoder whose output extraction writes: the
                              // end index's, or zlib's when it took a tie
    bool decoded = true;  // a trial entry that no decoder unpacks to its size: false
    bool same_as_file = false; // the file holds exactly what extraction writes
};

// A run of consecutive entries one worker answers ahead.
struct RunBounds {
    size_t first;
    size_t end;
    uint64_t bytes;
};

// The trial over every question, by `workers` threads that start at once,
// so that the caller can do other work meanwhile. A worker never ends the
// run.
class OriginalTrial {
public:
    OriginalTrial(const std::vector<TrialQuestion>& questions, unsigned workers);
    ~OriginalTrial();
    OriginalTrial(const OriginalTrial&) = delete;
    OriginalTrial& operator=(const OriginalTrial&) = delete;

    // Waits for the workers and answers every question as one trial in
    // table order would. Throws the failure of memory running out, on this
    // thread, when it ran out here or on a worker. A trial entry
    // that does not decode ends the trial: the entries after it are not
    // answered.
    std::vector<TrialFinding> finish();

    // Lets each worker finish the entry it answers, and joins them (a run
    // that ends early).
    void stop();

private:
    void work();
    void join();

    const std::vector<TrialQuestion>& questions_;
    std::vector<TrialFinding> findings_;
    std::vector<RunBounds> runs_;
    std::vector<std::thread> threads_;
    std::atomic<size_t> next_run_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> out_of_memory_{false};
};
