// -L: rebuilding an archive like its original.
//
// The usual job: an archive unpacked with unveq, some files changed, and the
// archive built again. The new archive follows the original in everything a
// game may depend on: its generation, byte order, entry layout and name
// field, its table order, its stored names byte for byte (padding
// included), each entry's marker byte, compressed flag and uninterpreted
// bytes, the bytes before the first entry's data, and each entry's own
// method, the one the reader's trial finds for it.
//
// The folder's file for an entry is the one at the path unveq writes the
// entry to. Where several entries write one path, the last of them wins on
// extraction, so it is that one's file; the earlier ones, like marked
// entries (never extracted), keep their bytes. Each entry with a file is
// kept (its packed bytes as they were) when the file holds exactly what the
// entry unpacks to, and repacked from the file with its own method
// otherwise. Files of the folder the original does not have are added after
// its entries, sorted. With nothing changed the original is copied whole,
// so the new archive is the original byte for byte.
#include "pack/like_archive.h"

#include <cerrno>
#include <map>
#include <set>

#include "output/output_route.h"
#include "output/output_path.h"
#include "pack/archive_packer.h"
#include "pack/folder_walk.h"
#include "pack/held_files.h"
#include "pack/original_archive.h"
#include "pack/original_trial.h"
#include "pack/pack_messages.h"
#include "platform/platform.h"

namespace {

// The file an entry is written to, as a key that names it once: the route
// of its rewritten path, compared as the system compares names (Windows
// folds case).
std::string file_key(const OutputRoute& route)
{
    return platform_name_key(route.whole());
}

// Which entries extraction writes a file for, and which of them is the last
// to write each file: that one's file is the folder's.
struct FileClaims {
    std::vector<std::string> path;   // below the folder; empty when not written
    std::vector<std::string> key;    // file_key of the path
    std::vector<bool> owns_file;
};

FileClaims claim_files(const OriginalArchive& original, const std::string& folder)
{
    size_t count = original.entries.size();
    FileClaims claims{std::vector<std::string>(count), std::vector<std::string>(count),
                      std::vector<bool>(count, false)};
    std::map<std::string, size_t> last_writer;
    for (size_t index = 0; index < count; ++index) {
        const TableEntry& entry = original.entries[index].entry;
        if (!entry_is_listed(entry, nullptr) || entry.marker != 0)
            continue;
        char path[output_path_capacity];
        int start = rewrite_output_name(entry.name, path);
        OutputRoute route = output_route(path + start);
        if (!route.names_a_file)
            continue;
        claims.path[index] = folder + platform_directory_separator + route.whole();
        claims.key[index] = file_key(route);
        last_writer[claims.key[index]] = index;
    }
    for (const auto& claim : last_writer)
        claims.owns_file[claim.second] = true;
    return claims;
}

std::vector<TrialQuestion> questions_of(const OriginalArchive& original, const FileClaims& claims,
                                        int original_fd, const PackSettings& settings,
                                        std::set<std::string>* missing)
{
    std::vector<TrialQuestion> questions(original.entries.size());
    for (size_t index = 0; index < questions.size(); ++index) {
        const TableEntry& entry = original.entries[index].entry;
        const EntryRecord& record = entry.record;
        TrialQuestion& question = questions[index];
        uint64_t stored_length = record.compressed ? record.packed_size : record.size;
        question.packed = {nullptr, nullptr, original_fd, record.offset, stored_length};
        question.size = record.size;
        question.compressed = record.compressed != 0;
        question.enters_trial = entry_enters_trial(entry, nullptr);
        if (!claims.owns_file[index])
            continue;
        const std::string& path = claims.path[index];
        PlatformEntryKind kind;
        uint64_t size = 0;
        if (platform_path_kind(path.c_str(), &kind, &size) != 0) {
            if (errno != ENOENT && errno != ENOTDIR)
                fail_pack(PackErrorKind::cannot_read, path, "cannot read %s (%s)", path.c_str(),
                          system_reason(errno));
            if (!settings.drop_missing)
                fail_pack(PackErrorKind::cannot_read, entry.name,
                          "the folder has no file for the entry %s (-r drops such entries)",
                          entry.name);
            missing->insert(claims.key[index]);
            continue;
        }
        if (kind != PlatformEntryKind::file)
            fail_pack(PackErrorKind::cannot_read, path,
                      "%s, the file of the entry %s, is not a regular file", path.c_str(),
                      entry.name);
        question.file = path;
        question.file_size = size;
    }
    return questions;
}

PlannedEntry kept_entry(const OriginalEntry& item, const TrialFinding& finding,
                        const TrialQuestion& question)
{
    const EntryRecord& record = item.entry.record;
    PlannedEntry planned;
    planned.stored_name = item.stored_name;
    planned.size = record.size;
    planned.compress = record.compressed != 0;
    planned.compressed_flag = record.compressed != 0 ? record.compressed : 1;
    planned.marker = item.entry.marker;
    planned.tail = item.tail;
    planned.from_original = true;
    planned.original = record;
    planned.action = EntryAction::kept;
    planned.method = record.compressed ? method_of(finding.end_index) : PackMethod::stored;
    if (question.enters_trial) {
        planned.original_start_index = finding.start_index;
        planned.original_end_index = finding.end_index;
        planned.original_content_decoder = finding.content_decoder;
    }
    // An unchanged file stays the entry's source, should its bytes have to
    // be written otherwise in the new table order.
    if (finding.same_as_file)
        planned.source_path = question.file;
    return planned;
}

// Every file of the folder's entries is there with its entry's size: the
// rebuild is likely to change nothing.
bool looks_unchanged(const OriginalArchive& original, const FileClaims& claims,
                     const std::vector<TrialQuestion>& questions,
                     const std::set<std::string>& missing)
{
    if (!missing.empty())
        return false;
    for (size_t index = 0; index < questions.size(); ++index) {
        if (claims.owns_file[index] &&
            questions[index].file_size != original.entries[index].entry.record.size)
            return false;
    }
    return true;
}

void start_whole_copy(ArchivePlan* plan)
{
    plan->whole_copy = std::make_shared<OriginalCopy>();
    plan->whole_copy->start(plan->original_path, folder_of_target(plan->settings.target),
                            plan->original_size);
}

ArchivePlan plan_like_archive_or_fail(const PackSettings& settings_in)
{
    ArchivePlan plan;
    plan.settings = settings_in;
    plan.original_path = settings_in.like_path;
    OriginalArchive original = read_original_archive(plan.original_path,
                                                     settings_in.like_format_mode);
    plan.settings.shape = original.shape;
    plan.original_size = original.file_size;
    // The work that runs beside the planning stops when its owner goes, also
    // on a failure: the trial's workers (which read through `fd`) first,
    // then the copy made ahead (the plan's).
    HeldDescriptor held_fd = open_held_for_reading(plan.original_path);
    const int fd = held_fd.fd();

    // The bytes before the first entry's data, as the original has them.
    uint64_t header_end = original.shape.old_generation ? 0 : veq_format::header_size;
    plan.prefix.resize(original.data_start - header_end);
    (void)platform_read_descriptor_at(fd, header_end, plan.prefix.data(),
                                      static_cast<uint32_t>(plan.prefix.size()));

    FileClaims claims = claim_files(original, plan.settings.folder);
    std::set<std::string> missing; // the keys of files gone from the folder
    std::vector<TrialQuestion> questions =
        questions_of(original, claims, fd, plan.settings, &missing);
    if (looks_unchanged(original, claims, questions, missing))
        start_whole_copy(&plan);
    unsigned workers = workers_of(plan.settings);
    // The folder is walked while the trial runs.
    OriginalTrial trial(questions, workers);
    std::vector<SourceFile> folder_files = walk_folder(plan.settings.folder, plan.settings.target);
    std::vector<TrialFinding> findings = trial.finish();

    std::set<std::string> claimed_keys;
    int last_index = -1;
    for (size_t index = 0; index < original.entries.size(); ++index) {
        const OriginalEntry& item = original.entries[index];
        const TrialFinding& finding = findings[index];
        const TrialQuestion& question = questions[index];
        if (!finding.decoded)
            fail_pack(PackErrorKind::damaged_original, item.entry.name,
                      "the entry %s of %s does not unpack to its size", item.entry.name,
                      plan.original_path.c_str());
        if (question.enters_trial)
            last_index = finding.end_index;
        if (!claims.path[index].empty())
            claimed_keys.insert(claims.key[index]);
        // Every entry extraction writes a removed file with goes, or the
        // file would come back from an earlier entry of the same name.
        if (!claims.path[index].empty() && missing.count(claims.key[index]) != 0) {
            printf("- remove %s (the folder has no file for it)\n", item.entry.name);
            ++plan.changes.removed;
            continue;
        }
        PlannedEntry planned = kept_entry(item, finding, question);
        if (claims.owns_file[index] && !finding.same_as_file) {
            planned.from_original = false;
            planned.source_path = question.file;
            planned.size = question.file_size;
            planned.action = EntryAction::repacked;
            ++plan.changes.replaced;
        } else {
            ++plan.changes.kept;
        }
        plan.entries.push_back(planned);
    }
    held_fd.close();

    // Files the original has no entry for follow its last method, which
    // moves no reader's trial; an archive of stored entries gets stored ones.
    PackMethod added_method = last_index >= 0 ? method_of(last_index) : PackMethod::stored;
    for (SourceFile& file : folder_files) {
        std::string relative = file.path.substr(plan.settings.folder.size() + 1);
        if (claimed_keys.count(file_key(output_route(relative))) != 0)
            continue;
        PlannedEntry added;
        added.stored_name = std::move(file.stored_name);
        added.source_path = std::move(file.path);
        added.size = file.size;
        added.method = added_method;
        added.compress = added_method != PackMethod::stored;
        added.action = EntryAction::added;
        plan.entries.push_back(std::move(added));
        ++plan.changes.added;
    }
    const ChangeCounts& changes = plan.changes;
    plan.copy_original_whole = changes.replaced == 0 && changes.added == 0 && changes.removed == 0;
    if (!plan.copy_original_whole && !original.data_in_table_order)
        puts("- the original's data is not back to back in table order: the new archive lays "
             "it out afresh");
    return plan;
}

} // namespace

PackError plan_like_archive(const PackSettings& settings, ArchivePlan* plan)
{
    return pack_error_of([&] { *plan = plan_like_archive_or_fail(settings); });
}
