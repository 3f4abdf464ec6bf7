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
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "output/output_path.h"
#include "platform/platform.h"

class AheadLedger {
public:
    // Worker side. Creates `path` (a rewritten output path) as a new file
    // holding `length` bytes of `data` for entry `sequence`, making missing
    // folders on the way (the folders `known` shows to exist are skipped).
    // True when the file is complete; false when anything was in the way,
    // making it failed or writing ahead has stopped, with nothing of the file
    // left (the folders made stay recorded).
    bool write(uint32_t sequence, const std::string& path, const uint8_t* data,
               uint32_t length, KnownFolder* known);

    // Walk side, at the entry's turn. settle: the entry's recorded file (if
    // any) and folders are the run's for good; returns whether its file is
    // still there as written (false after a take-back). remove_file: the
    // file written ahead is not the entry's after all (it was unpacked with
    // a decoder the run has given up); it is removed, the folders stay
    // recorded until settle.
    bool settle(uint32_t sequence);
    void remove_file(uint32_t sequence);

    // Walk side: the exclusive side of the gate, for writing an entry in its
    // turn, and whether anything recorded for another entry is at `path` or
    // is a file on the way to it. Call in_the_way with the gate held.
    std::unique_lock<std::shared_mutex> hold_gate();
    bool in_the_way(const std::string& path, uint32_t sequence);

    // Walk side: the ordered writer asked for folder `path` (it may have been
    // made ahead); such a folder is never taken back.
    void note_requested_folder(const char* path);

    // Walk side: stops writing ahead for the rest of the run and removes
    // everything recorded. Takes the gate unless `gate_held` says the walk
    // holds it already.
    void take_back_all(bool gate_held);

    bool allowed() const { return allowed_.load(std::memory_order_relaxed); }

private:
    struct AheadFolder {
        std::string path;
        PlatformFileIdentity identity;
    };
    struct AheadRecord {
        bool has_file = false;
        std::string file_path;
        PlatformFileIdentity file{};
        std::vector<AheadFolder> folders;
    };
    struct IdentityHash {
        size_t operator()(const PlatformFileIdentity& identity) const
        {
            return std::hash<uint64_t>()(identity.file * 31 + identity.device);
        }
    };
    struct Owner {
        uint32_t sequence;
        bool is_file;
    };

    void record(uint32_t sequence, AheadRecord&& record); // with the gate shared
    void forget_identities(const AheadRecord& record);    // with ledger_lock_

    std::shared_mutex gate_;
    std::atomic<bool> allowed_{true};

    std::mutex ledger_lock_; // guards the two maps below
    std::unordered_map<uint32_t, AheadRecord> records_;
    std::unordered_map<PlatformFileIdentity, Owner, IdentityHash> owners_;

    // The walk's own: folders the ordered writer asked for, ASCII folded.
    std::unordered_set<std::string> requested_folders_;
};
