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

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "output/output_route.h"
#include "output/output_file.h"
#include "platform/platform_real_folders.h"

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

// What an entry's turn would meet of the things noted (check_turn).
enum class TurnMeeting {
    nothing,    // nothing noted is on its way
    take_back,  // something noted could change what the turn sees
};

class AheadLedger {
public:
    virtual ~AheadLedger() = default;

    // Worker side, on worker `worker` (counted from 0). Places `content`
    // (bytes in memory) at `route` as a new file, as described above, and
    // notes what it made in `record`. True
    // when the file is complete. False when anything was in the way, making
    // it failed or writing ahead has stopped, with nothing of the file left
    // (the folders made stay noted).
    virtual bool write(AheadRecord* record, const OutputRoute& route,
                       const OutputContent& content, unsigned worker) = 0;

    // Walk side, at the entry's turn. settle: what the record notes is the
    // run's for good; returns whether the entry's file is still there as
    // written (false after a take-back). remove_file: the file written
    // ahead is not the entry's after all (it was unpacked with a decoder the
    // run has given up); it is removed, the folders stay noted until settle.
    virtual bool settle(AheadRecord* record) = 0;
    virtual void remove_file(AheadRecord* record) = 0;

    // Walk side: the exclusive side of the gate, for writing an entry in its
    // turn.
    virtual std::unique_lock<std::shared_mutex> hold_gate() = 0;

    // Walk side, with the gate held: what writing the entry at `path` (its
    // rewritten path, which names a file when `names_a_file`) in its turn
    // would meet. Folders noted on its own route are added to `own_folders`,
    // for settle_folders once the entry gets as far as making its folders.
    virtual TurnMeeting check_turn(const std::string& path, bool names_a_file,
                                   std::vector<PlatformFileIdentity>* own_folders) const = 0;
    virtual void settle_folders(const std::vector<PlatformFileIdentity>& folders) = 0;

    // Walk side, with the gate held or no worker left: stops writing ahead
    // for the rest of the run and removes everything noted; `records` (those
    // of every entry in flight) are cleared.
    virtual void take_back_all(const std::vector<AheadRecord*>& records) = 0;

    // The run's end, on the walk: writing ahead stops for good. Called at
    // the turn that ends the run, before the turn lets the gate go, and again
    // when the workers are stopped.
    virtual void stop_at_end() = 0;

    // Whether writing ahead goes on (it stops at a take-back).
    virtual bool allowed() const = 0;

    // Walk side, before the first entry is handed to a worker: makes room
    // for `notes` things noted at once, so that the workers, which would
    // otherwise all allocate it together at the start, wait for nobody.
    virtual void make_room(size_t notes) = 0;
};

// The ledger of a run with `worker_count` workers, made on the walk's thread
// before any worker starts (see write_ahead.cpp for why that matters).
std::unique_ptr<AheadLedger> make_ahead_ledger(unsigned worker_count);
