// Writing ahead and taking back (see write_ahead.h).
#include "extract/write_ahead.h"

#include <algorithm>
#include <cerrno>


namespace {

// What is at `path` is removed only if it is still the thing that was made
// there, so a take-back never touches anything else.
bool still_there(const std::string& path, const PlatformFileIdentity& identity)
{
    PlatformFileIdentity found;
    return platform_path_identity(path.c_str(), &found) == 0 && found == identity;
}

void remove_if_still_there(AheadRecord* record)
{
    if (record->has_file && still_there(record->file_path, record->file))
        (void)platform_remove_file(record->file_path.c_str());
    record->has_file = false;
}

} // namespace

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

bool AheadLedger::write(AheadRecord* record, const std::string& path, OutputContent* content,
                        KnownFolder* known)
{
    std::shared_lock<std::shared_mutex> gate(gate_);
    if (!allowed())
        return false;

    bool was_empty = record->empty();
    std::string buffer = path;
    char* file_path = &buffer[0];
    Placement placement = place_new_output(file_path, content);
    if (placement == Placement::not_opened && errno == ENOENT) {
        for_each_directory_prefix(file_path, known->shared_length(file_path),
                                  [&](const char* folder) {
                                      AheadRecord::Folder made{folder, {}};
                                      if (platform_make_directory(folder) &&
                                          platform_path_identity(folder, &made.identity) == 0)
                                          record->folders.push_back(std::move(made));
                                  });
        placement = place_new_output(file_path, content);
    }
    bool placed = placement == Placement::placed;
    if (placed) {
        // A temporary file copied rather than linked is given up now.
        if (content->temp != nullptr)
            (void)platform_temp_discard(content->temp);
        known->remember(file_path);
        if (platform_path_identity(file_path, &record->file) == 0) {
            record->has_file = true;
            record->file_path = path;
        } else {
            // Made, but not to be found again for a take-back: it goes now,
            // and the entry is written in its turn.
            (void)platform_remove_file(file_path);
        }
    }
    if (was_empty && !record->empty())
        noted_.fetch_add(1, std::memory_order_release);
    return placed;
}

bool AheadLedger::settle(AheadRecord* record)
{
    bool has_file = record->has_file;
    if (!record->empty())
        noted_.fetch_sub(1, std::memory_order_release);
    record->has_file = false;
    record->folders.clear();
    return has_file;
}

void AheadLedger::remove_file(AheadRecord* record)
{
    bool was_empty = record->empty();
    remove_if_still_there(record);
    if (!was_empty && record->empty())
        noted_.fetch_sub(1, std::memory_order_release);
}

std::unique_lock<std::shared_mutex> AheadLedger::hold_gate()
{
    return std::unique_lock<std::shared_mutex>(gate_);
}

bool AheadLedger::in_the_way(const std::string& path,
                             const std::vector<AheadRecord*>& others) const
{
    if (!anything_noted())
        return false;
    auto noted_at = [&](const char* at, bool files_only) {
        PlatformFileIdentity identity;
        if (platform_path_identity(at, &identity) != 0)
            return false;
        for (const AheadRecord* record : others) {
            if (record->has_file && record->file == identity)
                return true;
            if (files_only)
                continue;
            for (const AheadRecord::Folder& folder : record->folders) {
                if (folder.identity == identity)
                    return true;
            }
        }
        return false;
    };
    if (noted_at(path.c_str(), false))
        return true;
    // Only a file on the way makes the path itself unreachable (ENOTDIR);
    // folders on the way are ones the entry would make itself.
    PlatformFileIdentity ignored;
    if (platform_path_identity(path.c_str(), &ignored) == 0 || errno != ENOTDIR)
        return false;
    std::string buffer = path;
    bool meets = false;
    for_each_directory_prefix(&buffer[0], 0, [&](const char* folder) {
        meets = meets || noted_at(folder, true);
    });
    return meets;
}

void AheadLedger::note_requested_folder(const char* path)
{
    requested_folders_.insert(path);
}

void AheadLedger::take_back_all(const std::vector<AheadRecord*>& records, bool gate_held)
{
    std::unique_lock<std::shared_mutex> gate(gate_, std::defer_lock);
    if (!gate_held)
        gate.lock();
    allowed_.store(false, std::memory_order_relaxed);

    std::vector<AheadRecord::Folder> folders;
    for (AheadRecord* record : records) {
        remove_if_still_there(record);
        for (AheadRecord::Folder& folder : record->folders)
            folders.push_back(std::move(folder));
        record->folders.clear();
    }
    noted_.store(0, std::memory_order_release);
    // A folder the ordered writer asked for stays, by whatever name it asked
    // (on a file system that folds case, "D" and "d" are one folder).
    std::vector<PlatformFileIdentity> requested;
    for (const std::string& path : requested_folders_) {
        PlatformFileIdentity identity;
        if (platform_path_identity(path.c_str(), &identity) == 0)
            requested.push_back(identity);
    }
    auto was_requested = [&](const PlatformFileIdentity& identity) {
        return std::find(requested.begin(), requested.end(), identity) != requested.end();
    };
    // Deeper folders first: a folder made ahead inside another comes out
    // before it. A folder that still holds anything stays (removing an
    // empty folder is all a take-back ever does to one).
    std::sort(folders.begin(), folders.end(),
              [](const AheadRecord::Folder& left, const AheadRecord::Folder& right) {
                  return left.path.size() > right.path.size();
              });
    for (const AheadRecord::Folder& folder : folders) {
        if (!was_requested(folder.identity) && still_there(folder.path, folder.identity))
            (void)platform_remove_directory(folder.path.c_str());
    }
}
