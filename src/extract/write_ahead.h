// Files written ahead of their entry's turn, and the ledger that takes them
// back when that turn never comes.
//
// A worker that has unpacked an entry may create its file at once, with one
// exclusive create (after making the folders it needs): that never changes
// anything that was there before, and fails when anything is in the way, in
// which case the entry is written in its turn instead. Everything a worker
// makes this way is recorded, per entry, with its identity, until the walk
// reaches the entry and settles the record: the entry's work is then the
// run's for good. Whatever is still recorded when the run ends early is
// removed again, so nothing of an entry after the one that ended the run is
// left: no file, and no folder that an entry before it did not ask for.
//
// The gate: workers create files and folders only while holding its shared
// side, and record them before letting go. The walk holds its exclusive side
// while it writes an entry in its turn, so nothing is made ahead while it
// looks at the output tree and changes it; and a take-back under the
// exclusive side sees every recorded thing there is.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "output/output_file.h"
#include "output/output_path.h"
#include "platform/platform.h"

// What was made ahead for one entry. Written by the entry's worker only
// inside the gate's shared side; read and changed by the walk once the
// entry is handed over, or under the gate's exclusive side.
struct AheadRecord {
    struct Folder {
        std::string path;
        PlatformFileIdentity identity;
    };
    bool has_file = false;
    std::string file_path;
    PlatformFileIdentity file{};
    std::vector<Folder> folders;

    bool empty() const { return !has_file && folders.empty(); }
};

class AheadLedger {
public:
    // Made before any worker starts (see write_ahead.cpp for why the gate is
    // taken once here).
    AheadLedger();

    // Worker side. Places `content` at `path` (a rewritten output path) as a
    // new file (place_new_output), making missing folders on the way (the
    // folders `known` shows to exist are skipped), and notes what it made in
    // `record`. True when the file is complete; the content is used up then
    // (a temporary file is given up). False when anything was in the way,
    // making it failed or writing ahead has stopped, with nothing of the file
    // left (the folders made stay noted) and the content as it was.
    bool write(AheadRecord* record, const std::string& path, OutputContent* content,
               KnownFolder* known);

    // Walk side, at the entry's turn. settle: what the record notes is the
    // run's for good; returns whether the entry's file is still there as
    // written (false after a take-back). remove_file: the file written
    // ahead is not the entry's after all (it was unpacked with a decoder the
    // run has given up); it is removed, the folders stay noted until settle.
    bool settle(AheadRecord* record);
    void remove_file(AheadRecord* record);

    // Walk side: the exclusive side of the gate, for writing an entry in its
    // turn.
    std::unique_lock<std::shared_mutex> hold_gate();

    // Walk side, with the gate held: whether anything noted in `others` (the
    // records of the other entries in flight) is at `path`, or is a file on
    // the way to it. Quick while nothing is noted anywhere.
    bool in_the_way(const std::string& path, const std::vector<AheadRecord*>& others) const;
    bool anything_noted() const { return noted_.load(std::memory_order_acquire) > 0; }

    // Walk side: the ordered writer asked for folder `path` (it may have been
    // made ahead); such a folder is never taken back.
    void note_requested_folder(const char* path);

    // Walk side: stops writing ahead for the rest of the run and removes
    // everything noted in `records`. Takes the gate unless `gate_held` says
    // the walk holds it already.
    void take_back_all(const std::vector<AheadRecord*>& records, bool gate_held);

    bool allowed() const { return allowed_.load(std::memory_order_relaxed); }

private:
    std::shared_mutex gate_;
    std::atomic<bool> allowed_{true};
    std::atomic<size_t> noted_{0}; // records not empty

    // The walk's own: folders the ordered writer asked for.
    std::unordered_set<std::string> requested_folders_;
};
