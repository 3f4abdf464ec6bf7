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
#include <string>
#include <vector>

#include "pack/entry_decoding.h"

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
    bool decoded = true;  // a trial entry that no decoder unpacks to its size: false
    bool same_as_file = false; // the file holds exactly what extraction writes
};

// Answers every question with `workers` threads (1: on this one). Ends the
// run when out of memory. A trial entry that does not decode ends the
// trial: the entries after it are not answered.
std::vector<TrialFinding> trial_original(const std::vector<TrialQuestion>& questions,
                                         unsigned workers);
