// Writing ahead and taking back (see write_ahead.h).
#include "extract/write_ahead.h"

#include <algorithm>
#include <cerrno>

#include "extract/path_claims.h"

namespace {

// Removes what is at `path` only if it is still the thing that was made
// there, so a take-back never touches anything else.
bool still_there(const std::string& path, const PlatformFileIdentity& identity)
{
    PlatformFileIdentity found;
    return platform_path_identity(path.c_str(), &found) == 0 && found == identity;
}

} // namespace

bool AheadLedger::write(uint32_t sequence, const std::string& path, const uint8_t* data,
                        uint32_t length, KnownFolder* known)
{
    std::shared_lock<std::shared_mutex> gate(gate_);
    if (!allowed())
        return false;

    std::string buffer = path;
    char* file_path = &buffer[0];
    AheadRecord made;
    int fd = platform_create_output(file_path);
    if (fd < 0 && errno == ENOENT) {
        for_each_directory_prefix(file_path, known->shared_length(file_path),
                                  [&](const char* folder) {
                                      AheadFolder made_folder{folder, {}};
                                      if (platform_make_directory(folder) &&
                                          platform_path_identity(folder, &made_folder.identity) == 0)
                                          made.folders.push_back(std::move(made_folder));
                                  });
        fd = platform_create_output(file_path);
    }
    if (fd >= 0) {
        bool written = platform_descriptor_identity(fd, &made.file) == 0 &&
                       platform_write_all(fd, data, length);
        bool closed = platform_close(fd) == 0;
        if (written && closed) {
            made.has_file = true;
            made.file_path = path;
            known->remember(file_path);
        } else {
            (void)platform_remove_file(file_path);
        }
    }
    bool has_file = made.has_file;
    if (has_file || !made.folders.empty())
        record(sequence, std::move(made));
    return has_file;
}

void AheadLedger::record(uint32_t sequence, AheadRecord&& made)
{
    std::lock_guard<std::mutex> guard(ledger_lock_);
    if (made.has_file)
        owners_[made.file] = {sequence, true};
    for (const AheadFolder& folder : made.folders)
        owners_[folder.identity] = {sequence, false};
    records_[sequence] = std::move(made);
}

void AheadLedger::forget_identities(const AheadRecord& made)
{
    if (made.has_file)
        owners_.erase(made.file);
    for (const AheadFolder& folder : made.folders)
        owners_.erase(folder.identity);
}

bool AheadLedger::settle(uint32_t sequence)
{
    std::lock_guard<std::mutex> guard(ledger_lock_);
    auto found = records_.find(sequence);
    if (found == records_.end())
        return false;
    bool has_file = found->second.has_file;
    forget_identities(found->second);
    records_.erase(found);
    return has_file;
}

void AheadLedger::remove_file(uint32_t sequence)
{
    std::lock_guard<std::mutex> guard(ledger_lock_);
    auto found = records_.find(sequence);
    if (found == records_.end() || !found->second.has_file)
        return;
    AheadRecord& made = found->second;
    if (still_there(made.file_path, made.file))
        (void)platform_remove_file(made.file_path.c_str());
    owners_.erase(made.file);
    made.has_file = false;
}

std::unique_lock<std::shared_mutex> AheadLedger::hold_gate()
{
    return std::unique_lock<std::shared_mutex>(gate_);
}

bool AheadLedger::in_the_way(const std::string& path, uint32_t sequence)
{
    std::lock_guard<std::mutex> guard(ledger_lock_);
    if (owners_.empty())
        return false;
    auto recorded_for_another = [&](const char* at, bool files_only) {
        PlatformFileIdentity identity;
        if (platform_path_identity(at, &identity) != 0)
            return false;
        auto owner = owners_.find(identity);
        return owner != owners_.end() && owner->second.sequence != sequence &&
               (owner->second.is_file || !files_only);
    };
    if (recorded_for_another(path.c_str(), false))
        return true;
    // Only a file on the way makes the path itself unreachable (ENOTDIR);
    // folders on the way are ones the entry would make itself.
    PlatformFileIdentity ignored;
    if (platform_path_identity(path.c_str(), &ignored) == 0 || errno != ENOTDIR)
        return false;
    std::string buffer = path;
    bool meets = false;
    for_each_directory_prefix(&buffer[0], 0, [&](const char* folder) {
        meets = meets || recorded_for_another(folder, true);
    });
    return meets;
}

void AheadLedger::note_requested_folder(const char* path)
{
    requested_folders_.insert(folded_path(path));
}

void AheadLedger::take_back_all(bool gate_held)
{
    std::unique_lock<std::shared_mutex> gate(gate_, std::defer_lock);
    if (!gate_held)
        gate.lock();
    allowed_.store(false, std::memory_order_relaxed);

    std::lock_guard<std::mutex> guard(ledger_lock_);
    std::vector<AheadFolder> folders;
    for (auto& [sequence, made] : records_) {
        if (made.has_file && still_there(made.file_path, made.file))
            (void)platform_remove_file(made.file_path.c_str());
        for (AheadFolder& folder : made.folders)
            folders.push_back(std::move(folder));
    }
    records_.clear();
    owners_.clear();
    // Deeper folders first: a folder made ahead inside another comes out
    // before it. A folder that still holds anything stays (removing an
    // empty folder is all a take-back ever does to one).
    std::sort(folders.begin(), folders.end(), [](const AheadFolder& left, const AheadFolder& right) {
        return left.path.size() > right.path.size();
    });
    for (const AheadFolder& folder : folders) {
        if (requested_folders_.count(folded_path(folder.path)) == 0 &&
            still_there(folder.path, folder.identity))
            (void)platform_remove_directory(folder.path.c_str());
    }
}
