// Files written ahead of their entry's turn, and the ledger that takes them
// back when that turn never comes.
//
// A worker that has unpacked an entry may create its file at once, but only
// along a plain route (output_route.h) of real folders that it opens one
// name at a time from the output folder without following any link, making
// the missing ones, and only with one exclusive create at the end: nothing
// that was there before is ever changed, and anything in the way (a link, a
// file where a folder goes, anything at the file's name) leaves the entry
// to the walk. A folder that another entry made ahead is entered only by the
// route it was made by, so that a name that reaches it otherwise (another
// case, a short alias) is not taken for it.
//
// Everything made ahead is noted in the ledger with its identity and route
// until the walk reaches the entry that made it and settles it: it is then
// the run's for good. Whatever is still noted when the run ends early is
// removed again, by the same route and only if still the same file or an
// empty folder, files first and deeper folders before the folders they are
// in. So nothing of an entry after the one that ended the run is left, and
// nothing else is ever removed.
//
// Before the walk writes an entry in its turn, it looks at every name on the
// entry's path for something noted (check_turn). A folder noted on the
// entry's own plain route is one the entry would make itself: once the
// entry gets as far as making its folders, it settles it. Anything else
// noted, or a link on the way (which could lead anywhere), could change what
// the entry's turn sees: then everything noted is taken back first, and
// writing ahead stops for the rest of the run.
//
// The gate: workers create files and folders only while holding its shared
// side, and note them before letting go. The walk holds its exclusive side
// while it looks at the output tree and writes an entry in its turn, so
// nothing is made ahead meanwhile, and a take-back under it sees every
// noted thing there is.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "output/output_route.h"
#include "output/output_file.h"
#include "platform/platform.h"

// What was made ahead for one entry. Written by the entry's worker only
// inside the gate's shared side; read and changed by the walk once the
// entry is handed over, or under the gate's exclusive side.
struct AheadRecord {
    bool has_file = false;
    PlatformFileIdentity file{};
    std::vector<PlatformFileIdentity> folders; // made for it, outer ones first

    void clear()
    {
        has_file = false;
        folders.clear();
    }
};

// A worker's way into the output tree: the folder of its last file, still
// open, for the next file of the same folder.
struct AheadFolderCache {
    bool valid = false;
    std::string route; // the folder's plain path
    PlatformFolder folder;

    AheadFolderCache() = default;
    AheadFolderCache(const AheadFolderCache&) = delete;
    AheadFolderCache& operator=(const AheadFolderCache&) = delete;
    ~AheadFolderCache() { forget(); }
    void forget()
    {
        platform_close_folder(&folder);
        valid = false;
    }
};

// What an entry's turn would meet of the things noted (check_turn).
enum class TurnMeeting {
    nothing,    // nothing noted is on its way
    take_back,  // something noted could change what the turn sees
};

class AheadLedger {
public:
    // Made before any worker starts (see write_ahead.cpp for why the gate is
    // taken once here).
    AheadLedger();

    // Worker side. Places `content` (bytes in memory) at `route` as a new
    // file, as described above, and notes what it made in `record`. True
    // when the file is complete. False when anything was in the way, making
    // it failed or writing ahead has stopped, with nothing of the file left
    // (the folders made stay noted).
    bool write(AheadRecord* record, const OutputRoute& route, const OutputContent& content,
               AheadFolderCache* cache);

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

    // Walk side, with the gate held: what writing the entry at `path` (its
    // rewritten path, which names a file when `names_a_file`) in its turn
    // would meet. Folders noted on its own route are added to `own_folders`,
    // for settle_folders once the entry gets as far as making its folders.
    TurnMeeting check_turn(const std::string& path, bool names_a_file,
                           std::vector<PlatformFileIdentity>* own_folders) const;
    void settle_folders(const std::vector<PlatformFileIdentity>& folders);

    // Walk side, with the gate held or no worker left: stops writing ahead
    // for the rest of the run and removes everything noted; `records` (those
    // of every entry in flight) are cleared.
    void take_back_all(const std::vector<AheadRecord*>& records);

    // The run's end, on the walk: writing ahead stops, and a gate the walk
    // holds (it is ending inside an entry's turn) is let go, so that no
    // worker waits for it while the walk waits for the workers.
    void stop_at_end(bool gate_held);

    bool allowed() const { return allowed_.load(std::memory_order_relaxed); }

private:
    struct Made {
        std::string route; // the plain path it was made at
        size_t depth = 0;  // its number of names
        bool is_folder = false;
    };
    struct IdentityHash {
        size_t operator()(const PlatformFileIdentity& identity) const
        {
            return static_cast<size_t>(identity.file * 0x9E3779B97F4A7C15u ^ identity.device);
        }
    };

    bool same_route(const PlatformFileIdentity& identity, const std::string& route,
                    bool* noted) const;
    std::mutex& making_lock(const PlatformFileIdentity& parent);
    bool reached_as_made(const PlatformFileIdentity& parent, const PlatformFileIdentity& identity,
                         const std::string& route);
    bool enter_folders(AheadRecord* record, const OutputRoute& route, AheadFolderCache* cache);
    // The noted things, in shards by identity, so that workers noting files
    // side by side seldom wait for each other.
    struct Shard {
        std::mutex lock;
        std::unordered_map<PlatformFileIdentity, Made, IdentityHash> made;
    };
    static constexpr size_t shard_count = 16;
    Shard& shard_of(const PlatformFileIdentity& identity) const
    {
        return shards_[IdentityHash()(identity) / 7 % shard_count];
    }
    void note(const PlatformFileIdentity& identity, Made made);
    bool forget(const PlatformFileIdentity& identity);
    // Calls `use` with what is noted for `identity`, under its shard's lock;
    // false when nothing is.
    template <typename Use> bool with_noted(const PlatformFileIdentity& identity, Use use) const
    {
        Shard& shard = shard_of(identity);
        std::lock_guard<std::mutex> hold(shard.lock);
        auto found = shard.made.find(identity);
        if (found == shard.made.end())
            return false;
        use(found->second);
        return true;
    }
    bool remove_noted(const PlatformFileIdentity& identity, const Made& made);

    std::shared_mutex gate_;
    std::atomic<bool> allowed_{true};
    // Everything made ahead and not yet settled or taken back, and its count.
    mutable Shard shards_[shard_count];
    std::atomic<size_t> noted_count_{0};
    // Held while a worker makes a folder in a folder and notes it; one of
    // them by the identity of the folder it is made in.
    static constexpr size_t making_lock_count = 64;
    std::mutex making_locks_[making_lock_count];
};
