// Writing ahead and taking back (see write_ahead.h).
#include "extract/write_ahead.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <unordered_map>

#include "platform/platform_real_folders.h"

namespace {

// A worker's way into the output tree: the folders of the route of its last
// file, the deepest of them still open, so that the next file of the same
// folder opens nothing and one in a folder beside it opens only the names
// that differ. Entries come to a worker in runs of one folder, and an
// archive's folders follow each other in tree order, so most changes of
// folder share all but the last few names.
struct AheadFolderCache {
    // Open folders kept at most, the deepest ones: an entry name of 260
    // bytes holds up to 130 folders, and every worker keeps its own, so
    // that dozens of workers stay far below the usual limit of 1024 open
    // descriptors. A folder a few names beside the last shares all but the
    // last two or three.
    static constexpr size_t max_open_folders = 6;

    std::vector<std::string> names;               // the folders' names, outermost first
    std::vector<PlatformFolder> folders;          // each one, the outer ones closed
    std::vector<PlatformFileIdentity> identities; // and what each is
    std::string plain;                            // a plain path being put together

    AheadFolderCache() = default;
    AheadFolderCache(const AheadFolderCache&) = delete;
    AheadFolderCache& operator=(const AheadFolderCache&) = delete;
    ~AheadFolderCache() { keep(0); }

    // Keeps the outermost `depth` folders and closes the others.
    void keep(size_t depth)
    {
        for (size_t index = depth; index < folders.size(); ++index)
            platform_close_folder(&folders[index]);
        if (depth < folders.size()) {
            names.resize(depth);
            folders.resize(depth);
            identities.resize(depth);
        }
    }

    // How many folders of `route`, from the outermost, are the cache's and
    // reachable from the deepest of them that is still open: all of them or
    // none.
    size_t shared_depth(const OutputRoute& route, size_t folder_count) const
    {
        size_t depth = 0;
        while (depth < folder_count && depth < names.size() && names[depth] == route.names[depth])
            ++depth;
        return depth > 0 && !folders[depth - 1].open ? 0 : depth;
    }

    // Closes the outer folders past max_open_folders from the deepest.
    void close_outer()
    {
        for (size_t index = 0; index + max_open_folders < folders.size(); ++index)
            platform_close_folder(&folders[index]);
    }
};

// The ledger over the real folders of the output tree (platform_real_folders.h).
class FolderLedger final : public AheadLedger {
public:
    explicit FolderLedger(unsigned worker_count);

    bool write(AheadRecord* record, const OutputRoute& route, const OutputContent& content,
               unsigned worker) override;
    bool settle(AheadRecord* record) override;
    void remove_file(AheadRecord* record) override;
    std::unique_lock<std::shared_mutex> hold_gate() override;
    TurnMeeting check_turn(const std::string& path, bool names_a_file,
                           std::vector<PlatformFileIdentity>* own_folders) const override;
    void settle_folders(const std::vector<PlatformFileIdentity>& folders) override;
    void take_back_all(const std::vector<AheadRecord*>& records) override;
    void stop_at_end() override;
    bool allowed() const override { return allowed_.load(std::memory_order_relaxed); }
    void make_room(size_t notes) override;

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
    const PlatformFolder* enter_folders(AheadRecord* record, const OutputRoute& route,
                                        AheadFolderCache* cache);
    // The noted things, in shards by identity, so that workers noting files
    // side by side seldom wait for each other. A thing forgotten leaves its
    // node, and the capacity of its route, for the next one noted in the
    // shard, and the walk makes a pipeline's worth of nodes before the
    // first entry (make_room): noting costs no allocation. Otherwise each
    // file would allocate on its worker and be freed on the walk, and the
    // allocator's one lock for all threads (see
    // platform_share_allocator_between_threads) made the workers wait for
    // each other and for the walk.
    using MadeMap = std::unordered_map<PlatformFileIdentity, Made, IdentityHash>;
    struct Shard {
        std::mutex lock;
        MadeMap made;
        std::vector<MadeMap::node_type> spare;
    };
    // Spare nodes a shard keeps at most: as many as it holds noted at once
    // in a run of small files, at a few hundred bytes each.
    static constexpr size_t max_spare_nodes = 1024;
    static constexpr size_t typical_route_capacity = 127;
    // Things noted at once per shard that fit without growing its table:
    // about what a pipeline full of small files holds.
    static constexpr size_t reserved_per_shard = 1024;
    static constexpr size_t shard_count = 16;
    Shard& shard_of(const PlatformFileIdentity& identity) const
    {
        return shards_[IdentityHash()(identity) / 7 % shard_count];
    }
    void note(const PlatformFileIdentity& identity, const std::string& route, size_t depth,
              bool is_folder);
    static MadeMap::node_type new_node();
    void insert_noted(Shard& shard, MadeMap::node_type node);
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

    const PlatformFolder root_ = platform_output_root();
    std::shared_mutex gate_;
    std::atomic<bool> allowed_{true};
    // Everything made ahead and not yet settled or taken back, and its count.
    mutable Shard shards_[shard_count];
    std::atomic<size_t> noted_count_{0};
    // Held while a worker makes a folder in a folder and notes it; one of
    // them by the identity of the folder it is made in.
    static constexpr size_t making_lock_count = 64;
    std::mutex making_locks_[making_lock_count];
    // Each worker's way into the output tree, used by that worker alone.
    std::unique_ptr<AheadFolderCache[]> folder_caches_;
};

} // namespace

std::unique_ptr<AheadLedger> make_ahead_ledger(unsigned worker_count)
{
    return std::make_unique<FolderLedger>(worker_count);
}

FolderLedger::FolderLedger(unsigned worker_count)
    : folder_caches_(std::make_unique<AheadFolderCache[]>(worker_count))
{
    // The Windows build's threads library sets up a statically initialised
    // reader-writer lock on its first use, and two threads that use it first
    // at the same moment can each set up one of their own: a worker's shared
    // hold then no longer keeps the walk's exclusive hold out, and a file
    // written ahead could escape a take-back. Taking the gate once here, on
    // the walk's thread before any worker exists, settles it for the run.
    gate_.lock();
    gate_.unlock();
    // Room made here, on the walk's thread, rather than by growing while
    // the workers note and the walk forgets side by side.
    for (Shard& shard : shards_) {
        shard.made.reserve(reserved_per_shard);
        shard.spare.reserve(max_spare_nodes);
    }
}

void FolderLedger::note(const PlatformFileIdentity& identity, const std::string& route,
                        size_t depth, bool is_folder)
{
    Shard& shard = shard_of(identity);
    auto fill = [&](MadeMap::node_type& node) {
        node.key() = identity;
        node.mapped().route.assign(route);
        node.mapped().depth = depth;
        node.mapped().is_folder = is_folder;
    };
    MadeMap::node_type node;
    {
        std::lock_guard<std::mutex> hold(shard.lock);
        if (!shard.spare.empty()) {
            node = std::move(shard.spare.back());
            shard.spare.pop_back();
            fill(node);
            insert_noted(shard, std::move(node));
            return;
        }
    }
    // A new node is made outside the lock, so that the others do not wait
    // while the allocator grows its memory.
    node = new_node();
    fill(node);
    std::lock_guard<std::mutex> hold(shard.lock);
    insert_noted(shard, std::move(node));
}

// A node of the kind note() makes, for a spare list.
FolderLedger::MadeMap::node_type FolderLedger::new_node()
{
    MadeMap one;
    Made made;
    made.route.reserve(typical_route_capacity);
    one.emplace(PlatformFileIdentity{0, 0}, std::move(made));
    return one.extract(one.begin());
}

void FolderLedger::make_room(size_t notes)
{
    // Identities spread evenly over the shards.
    for (size_t index = 0; index < notes; ++index) {
        Shard& shard = shards_[index % shard_count];
        std::lock_guard<std::mutex> hold(shard.lock);
        if (shard.spare.size() < max_spare_nodes)
            shard.spare.push_back(new_node());
    }
}

// With the shard's lock held. A thing noted already keeps its note.
void FolderLedger::insert_noted(Shard& shard, MadeMap::node_type node)
{
    MadeMap::insert_return_type inserted = shard.made.insert(std::move(node));
    if (inserted.inserted)
        noted_count_.fetch_add(1, std::memory_order_relaxed);
    else if (shard.spare.size() < max_spare_nodes)
        shard.spare.push_back(std::move(inserted.node));
}

bool FolderLedger::forget(const PlatformFileIdentity& identity)
{
    Shard& shard = shard_of(identity);
    std::lock_guard<std::mutex> hold(shard.lock);
    MadeMap::node_type node = shard.made.extract(identity);
    if (node.empty())
        return false;
    if (shard.spare.size() < max_spare_nodes)
        shard.spare.push_back(std::move(node));
    noted_count_.fetch_sub(1, std::memory_order_relaxed);
    return true;
}

// Whether a folder found at `route` in the folder `parent` may be entered:
// one that was there before the run or is the run's for good, or one made
// ahead at the same route. A folder not noted may also be one that another
// worker has just made and is about to note: it makes and notes under the
// making lock of the folder it makes it in, so once that lock is had, the
// note is there. (Two names that reach one folder are names in one folder.)
bool FolderLedger::same_route(const PlatformFileIdentity& identity, const std::string& route,
                             bool* noted) const
{
    bool same = true;
    *noted = with_noted(identity, [&](const Made& made) { same = made.route == route; });
    return same;
}

std::mutex& FolderLedger::making_lock(const PlatformFileIdentity& parent)
{
    return making_locks_[IdentityHash()(parent) % making_lock_count];
}

bool FolderLedger::reached_as_made(const PlatformFileIdentity& parent,
                                  const PlatformFileIdentity& identity, const std::string& route)
{
    bool noted = false;
    if (!same_route(identity, route, &noted))
        return false;
    if (noted)
        return true;
    std::lock_guard<std::mutex> making(making_lock(parent));
    return same_route(identity, route, &noted);
}

// Opens the folders of `route` one by one into the cache, from the deepest
// folder the cache shares with it (or the output folder), making the
// missing ones. A folder another entry made ahead is entered only by the
// route it was made by. Returns the folder the file goes in, or nullptr
// when anything on the way is not a real folder or cannot be made (the
// cache then keeps the folders it did enter).
const PlatformFolder* FolderLedger::enter_folders(AheadRecord* record, const OutputRoute& route,
                                                  AheadFolderCache* cache)
{
    size_t folder_count = route.names.size() - 1;
    size_t shared = cache->shared_depth(route, folder_count);
    if (shared < folder_count) {
        cache->keep(shared);
        route.joined_into(shared, &cache->plain);
    }
    bool parent_made = false;
    for (size_t index = shared; index < folder_count; ++index) {
        const PlatformFolder& parent = index == 0 ? root_ : cache->folders[index - 1];
        // The output folder's stand-in for the first.
        PlatformFileIdentity parent_identity =
            index == 0 ? PlatformFileIdentity{0, 0} : cache->identities[index - 1];
        const std::string& name = route.names[index];
        if (index > 0)
            cache->plain += platform_directory_separator;
        cache->plain += name;
        const std::string& here = cache->plain;
        PlatformFolder child;
        PlatformFileIdentity identity;
        // Nothing is in a folder just made.
        bool entered =
            !parent_made && platform_open_folder_in(parent, name.c_str(), &child, &identity) == 0;
        if (!entered && parent_made)
            errno = ENOENT;
        parent_made = false;
        if (entered) {
            entered = reached_as_made(parent_identity, identity, here);
        } else if (errno == ENOENT) {
            // Making a folder and noting it is one step for the others (see
            // reached_as_made).
            std::lock_guard<std::mutex> making(making_lock(parent_identity));
            if (platform_make_folder_in(parent, name.c_str()) == 0) {
                entered = platform_open_folder_in(parent, name.c_str(), &child, &identity) == 0;
                if (entered) {
                    note(identity, here, index + 1, true);
                    record->folders.push_back(identity);
                    parent_made = true;
                } else {
                    (void)platform_remove_in(parent, name.c_str(), true);
                }
            } else if (errno == EEXIST) {
                // Another worker made it a moment ago, and has noted it.
                bool noted = false;
                entered = platform_open_folder_in(parent, name.c_str(), &child, &identity) == 0 &&
                          same_route(identity, here, &noted);
            }
        }
        if (!entered) {
            platform_close_folder(&child);
            cache->close_outer();
            return nullptr;
        }
        cache->names.push_back(name);
        cache->folders.push_back(std::move(child));
        cache->identities.push_back(identity);
    }
    cache->close_outer();
    return folder_count == 0 ? &root_ : &cache->folders[folder_count - 1];
}

bool FolderLedger::write(AheadRecord* record, const OutputRoute& route,
                         const OutputContent& content, unsigned worker)
{
    AheadFolderCache* cache = &folder_caches_[worker];
    std::shared_lock<std::shared_mutex> gate(gate_);
    if (!allowed() || !route.names_a_file)
        return false;
    const PlatformFolder* folder = enter_folders(record, route, cache);
    if (folder == nullptr)
        return false;
    const char* name = route.names.back().c_str();
    int fd = platform_create_in(*folder, name);
    if (fd < 0)
        return false;
    PlatformFileIdentity identity;
    bool written = platform_descriptor_identity(fd, &identity) == 0 &&
                   platform_write_all(fd, content.data, content.length);
    // A failed close may mean a failed write.
    if (platform_close(fd) != 0)
        written = false;
    if (!written) {
        (void)platform_remove_in(*folder, name, false);
        return false;
    }
    route.joined_into(route.names.size(), &cache->plain);
    note(identity, cache->plain, route.names.size(), false);
    record->has_file = true;
    record->file = identity;
    return true;
}

// Removes what was made at `made.route`, found again by the same route of
// real folders, if it is still the thing that was made there (a folder only
// when empty).
bool FolderLedger::remove_noted(const PlatformFileIdentity& identity, const Made& made)
{
    OutputRoute route = output_route(made.route);
    if (route.names.empty())
        return false;
    PlatformFolder parent = platform_output_root();
    bool reached = true;
    for (size_t index = 0; reached && index + 1 < route.names.size(); ++index) {
        PlatformFolder child;
        PlatformFileIdentity ignored;
        reached = platform_open_folder_in(parent, route.names[index].c_str(), &child,
                                          &ignored) == 0;
        platform_close_folder(&parent);
        parent = std::move(child);
    }
    PlatformFileIdentity found;
    const char* name = route.names.back().c_str();
    bool removed = reached && platform_identity_in(parent, name, &found) == 0 &&
                   found == identity && platform_remove_in(parent, name, made.is_folder) == 0;
    platform_close_folder(&parent);
    return removed;
}

bool FolderLedger::settle(AheadRecord* record)
{
    bool has_file = record->has_file;
    if (has_file)
        forget(record->file);
    for (const PlatformFileIdentity& folder : record->folders)
        forget(folder);
    record->clear();
    return has_file;
}

void FolderLedger::remove_file(AheadRecord* record)
{
    if (!record->has_file)
        return;
    record->has_file = false;
    Made made;
    if (with_noted(record->file, [&](const Made& noted) { made = noted; })) {
        (void)remove_noted(record->file, made);
        forget(record->file);
    }
}

std::unique_lock<std::shared_mutex> FolderLedger::hold_gate()
{
    return std::unique_lock<std::shared_mutex>(gate_);
}

TurnMeeting FolderLedger::check_turn(const std::string& path, bool names_a_file,
                                    std::vector<PlatformFileIdentity>* own_folders) const
{
    if (noted_count_.load(std::memory_order_relaxed) == 0)
        return TurnMeeting::nothing;
    // Every name the writer's calls look up is the last one of a prefix of
    // the path: each prefix is looked at as the system finds it. Past one
    // that is not there, nothing more is reached.
    std::string plain; // the prefix's plain path, as a folder made ahead notes it
    size_t start = 0;
    for (;;) {
        size_t end = path.find(platform_directory_separator, start);
        bool is_last = end == std::string::npos;
        std::string name = path.substr(start, is_last ? end : end - start);
        if (!name.empty() && name != ".")
            plain += (plain.empty() ? "" : std::string(1, platform_directory_separator)) + name;
        std::string prefix = path.substr(0, end);
        PlatformFileIdentity identity;
        bool is_link = false;
        if (platform_path_identity(prefix.c_str(), &identity, &is_link) != 0)
            return TurnMeeting::nothing;
        // A link on the way may lead to anything made ahead, by any way.
        if (is_link && !is_last)
            return TurnMeeting::take_back;
        bool on_own_route = true;
        bool noted = with_noted(identity, [&](const Made& made) {
            on_own_route = !is_last && names_a_file && made.is_folder && made.route == plain;
        });
        if (noted && !on_own_route)
            return TurnMeeting::take_back;
        if (noted)
            own_folders->push_back(identity);
        if (is_last)
            return TurnMeeting::nothing;
        start = end + 1;
    }
}

void FolderLedger::settle_folders(const std::vector<PlatformFileIdentity>& folders)
{
    for (const PlatformFileIdentity& folder : folders)
        forget(folder);
}

void FolderLedger::take_back_all(const std::vector<AheadRecord*>& records)
{
    allowed_.store(false, std::memory_order_relaxed);
    std::vector<std::pair<PlatformFileIdentity, Made>> noted;
    for (Shard& shard : shards_) {
        std::lock_guard<std::mutex> hold(shard.lock);
        noted.insert(noted.end(), shard.made.begin(), shard.made.end());
        shard.made.clear();
    }
    noted_count_.store(0, std::memory_order_relaxed);
    // Files first, then folders from the deepest out: a folder made ahead
    // inside another comes out before it. A folder that still holds
    // anything stays.
    std::sort(noted.begin(), noted.end(), [](const auto& left, const auto& right) {
        if (left.second.is_folder != right.second.is_folder)
            return !left.second.is_folder;
        return left.second.depth > right.second.depth;
    });
    for (const auto& [identity, made] : noted)
        (void)remove_noted(identity, made);
    for (AheadRecord* record : records)
        record->clear();
}

void FolderLedger::stop_at_end()
{
    allowed_.store(false, std::memory_order_relaxed);
}
