// Writing ahead and taking back (see write_ahead.h).
#include "extract/write_ahead.h"

#include <algorithm>
#include <cerrno>

AheadLedger::AheadLedger()
{
    // The Windows build's threads library sets up a statically initialised
    // reader-writer lock on its first use, and two threads that use it first
    // at the same moment can each set up one of their own: a worker's shared
    // hold then no longer keeps the walk's exclusive hold out, and a file
    // written ahead could escape a take-back. Taking the gate once here, on
    // the walk's thread before any worker exists, settles it for the run.
    gate_.lock();
    gate_.unlock();
}

void AheadLedger::note(const PlatformFileIdentity& identity, Made made)
{
    std::lock_guard<std::mutex> hold(made_lock_);
    made_[identity] = std::move(made);
}

// Whether a folder found at `route` may be entered: one that was there
// before the run or is the run's for good, or one made ahead at the same
// route. A folder not noted may also be one that another worker has just
// made and is about to note: it makes and notes under folder_lock_, so once
// that lock is had, the note is there.
bool AheadLedger::same_route(const PlatformFileIdentity& identity, const std::string& route,
                             bool* noted) const
{
    std::lock_guard<std::mutex> hold(made_lock_);
    auto found = made_.find(identity);
    *noted = found != made_.end();
    return !*noted || found->second.route == route;
}

bool AheadLedger::reached_as_made(const PlatformFileIdentity& identity, const std::string& route)
{
    bool noted = false;
    if (!same_route(identity, route, &noted))
        return false;
    if (noted)
        return true;
    std::lock_guard<std::mutex> making(folder_lock_);
    return same_route(identity, route, &noted);
}

// Opens the folders of `route` one by one from the output folder into the
// cache, making the missing ones. A folder another entry made ahead is
// entered only by the route it was made by. False when anything on the way
// is not a real folder or cannot be made.
bool AheadLedger::enter_folders(AheadRecord* record, const OutputRoute& route,
                                AheadFolderCache* cache)
{
    std::string folder_route = route.folder();
    if (cache->valid && cache->route == folder_route)
        return true;
    cache->forget();
    PlatformFolder parent = platform_output_root();
    size_t folder_count = route.names.size() - 1;
    for (size_t index = 0; index < folder_count; ++index) {
        const char* name = route.names[index].c_str();
        std::string here = route.joined(index + 1);
        PlatformFolder child;
        PlatformFileIdentity identity;
        bool entered = platform_open_folder_in(parent, name, &child, &identity) == 0;
        if (entered) {
            entered = reached_as_made(identity, here);
        } else if (errno == ENOENT) {
            // Making a folder and noting it is one step for the others (see
            // reached_as_made).
            std::lock_guard<std::mutex> making(folder_lock_);
            if (platform_make_folder_in(parent, name) == 0) {
                entered = platform_open_folder_in(parent, name, &child, &identity) == 0;
                if (entered) {
                    note(identity, {here, index + 1, true});
                    record->folders.push_back(identity);
                } else {
                    (void)platform_remove_in(parent, name, true);
                }
            } else if (errno == EEXIST) {
                // Another worker made it a moment ago, and has noted it.
                bool noted = false;
                entered = platform_open_folder_in(parent, name, &child, &identity) == 0 &&
                          same_route(identity, here, &noted);
            }
        }
        platform_close_folder(&parent);
        if (!entered) {
            platform_close_folder(&child);
            return false;
        }
        parent = std::move(child);
    }
    cache->route = std::move(folder_route);
    cache->folder = std::move(parent);
    cache->valid = true;
    return true;
}

bool AheadLedger::write(AheadRecord* record, const OutputRoute& route,
                        const OutputContent& content, AheadFolderCache* cache)
{
    std::shared_lock<std::shared_mutex> gate(gate_);
    if (!allowed() || !route.names_a_file || !enter_folders(record, route, cache))
        return false;
    const char* name = route.names.back().c_str();
    int fd = platform_create_in(cache->folder, name);
    if (fd < 0)
        return false;
    PlatformFileIdentity identity;
    bool written = platform_descriptor_identity(fd, &identity) == 0 &&
                   platform_write_all(fd, content.data, content.length);
    // A failed close may mean a failed write.
    if (platform_close(fd) != 0)
        written = false;
    if (!written) {
        (void)platform_remove_in(cache->folder, name, false);
        return false;
    }
    note(identity, {route.whole(), route.names.size(), false});
    record->has_file = true;
    record->file = identity;
    return true;
}

// Removes what was made at `made.route`, found again by the same route of
// real folders, if it is still the thing that was made there (a folder only
// when empty).
bool AheadLedger::remove_noted(const PlatformFileIdentity& identity, const Made& made)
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

bool AheadLedger::settle(AheadRecord* record)
{
    bool has_file = record->has_file;
    if (has_file || !record->folders.empty()) {
        std::lock_guard<std::mutex> hold(made_lock_);
        if (has_file)
            made_.erase(record->file);
        for (const PlatformFileIdentity& folder : record->folders)
            made_.erase(folder);
    }
    record->clear();
    return has_file;
}

void AheadLedger::remove_file(AheadRecord* record)
{
    if (!record->has_file)
        return;
    record->has_file = false;
    std::lock_guard<std::mutex> hold(made_lock_);
    auto found = made_.find(record->file);
    if (found == made_.end())
        return;
    (void)remove_noted(found->first, found->second);
    made_.erase(found);
}

std::unique_lock<std::shared_mutex> AheadLedger::hold_gate()
{
    return std::unique_lock<std::shared_mutex>(gate_);
}

TurnMeeting AheadLedger::check_turn(const std::string& path, const OutputRoute& route,
                                    std::vector<PlatformFileIdentity>* own_folders) const
{
    std::lock_guard<std::mutex> hold(made_lock_);
    if (made_.empty())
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
        auto found = made_.find(identity);
        if (found != made_.end()) {
            const Made& made = found->second;
            bool on_own_route = !is_last && route.names_a_file && made.is_folder &&
                                made.route == plain;
            if (!on_own_route)
                return TurnMeeting::take_back;
            own_folders->push_back(identity);
        }
        if (is_last)
            return TurnMeeting::nothing;
        start = end + 1;
    }
}

void AheadLedger::settle_folders(const std::vector<PlatformFileIdentity>& folders)
{
    std::lock_guard<std::mutex> hold(made_lock_);
    for (const PlatformFileIdentity& folder : folders)
        made_.erase(folder);
}

void AheadLedger::take_back_all(const std::vector<AheadRecord*>& records)
{
    allowed_.store(false, std::memory_order_relaxed);
    std::vector<std::pair<PlatformFileIdentity, Made>> noted;
    {
        std::lock_guard<std::mutex> hold(made_lock_);
        noted.assign(made_.begin(), made_.end());
        made_.clear();
    }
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

void AheadLedger::stop_at_end(bool gate_held)
{
    allowed_.store(false, std::memory_order_relaxed);
    // The walk's hold belongs to a frame that exit() never returns to.
    if (gate_held)
        gate_.unlock();
}
