// The limits that refuse a plan before anything is written (see
// plan_limits.h). The 4 GiB limit is taken on the stored sizes, since an
// entry is never written larger than its file: a compressible tree a little
// over 4 GiB is refused too, rather than found too large half-way.
#include "pack/plan_limits.h"

#include <algorithm>
#include <cerrno>

#include "pack/folder_walk.h"
#include "pack/held_files.h"
#include "pack/pack_messages.h"
#include "platform/platform.h"

namespace {

void check_limits_or_fail(const ArchivePlan& plan)
{
    const ArchiveShape& shape = plan.settings.shape;
    uint64_t count = plan.entries.size();
    if (shape.old_generation && shape.big_endian)
        fail_pack(PackErrorKind::not_representable, "",
                  "an old-generation archive cannot be big-endian: readers take the byte order "
                  "from the entry count, which the old generation always has below 65536");
    if (count > veq_format::max_little_endian_count) {
        if (!shape.big_endian || shape.old_generation)
            fail_pack(PackErrorKind::not_representable, "",
                      "%u files: an archive of more than 65535 entries reads back only as a "
                      "new-generation big-endian one (-b), and then only with unveq -M",
                      static_cast<unsigned>(count));
        fail_pack(PackErrorKind::not_representable, "",
                  "%u files: unveq would read an archive of more than 65535 entries only "
                  "with -M (force the new format)", static_cast<unsigned>(count));
    }
    uint64_t total = shape.old_generation ? veq_format::trailer_size : veq_format::header_size;
    total += plan.prefix.size();
    for (size_t index = 0; index < plan.entries.size(); ++index) {
        const PlannedEntry& entry = plan.entries[index];
        uint32_t longest = longest_name(shape);
        if (entry.stored_name.size() > longest)
            fail_pack(PackErrorKind::not_representable, entry.stored_name,
                      "the name %s is %u bytes long; this generation holds at most %u",
                      entry.stored_name.c_str(), static_cast<unsigned>(entry.stored_name.size()),
                      static_cast<unsigned>(longest));
        // A name of exactly the longest length among the first entries the
        // probe reads makes it take the table for the extra-byte layout.
        if (!shape.old_generation && !shape.extra_byte_layout &&
            index < static_cast<size_t>(max_probed_entries) &&
            entry.stored_name.size() > max_probed_name_length && count > 1)
            fail_pack(PackErrorKind::not_representable, entry.stored_name,
                      "the name %s of %u bytes among the first three of the table would make "
                      "readers take the table for the extra-byte layout (-x)",
                      entry.stored_name.c_str(), static_cast<unsigned>(entry.stored_name.size()));
        if (entry.from_original && entry.source_path.empty()) {
            total += entry.original.compressed ? entry.original.packed_size : entry.original.size;
        } else {
            // An entry of the original keeps its name, and its file is
            // where unveq wrote it.
            bool new_name = entry.action == EntryAction::packed || entry.action == EntryAction::added;
            std::string elsewhere = new_name ? name_written_elsewhere(entry.stored_name) : "";
            if (!elsewhere.empty())
                fail_pack(PackErrorKind::not_representable, entry.source_path,
                          "unveq would write %s as %s", entry.source_path.c_str(),
                          elsewhere.c_str());
            if (entry.size > veq_format::max_archive_size)
                fail_pack(PackErrorKind::not_representable, entry.source_path,
                          "the file %s is 4 GiB or larger", entry.source_path.c_str());
            total += entry.from_original && entry.original.compressed
                         ? std::max<uint64_t>(entry.size, entry.original.packed_size)
                         : entry.size;
            // Opened only to learn that it can be read.
            open_held_for_reading(entry.source_path).close();
        }
        total += table_entry_size(shape, static_cast<uint32_t>(entry.stored_name.size()));
    }
    if (total > veq_format::max_archive_size)
        fail_pack(PackErrorKind::not_representable, plan.settings.target,
                  "the archive would pass 4 GiB, which 32-bit offsets cannot reach");
}

} // namespace

PackError check_plan_limits(const ArchivePlan& plan)
{
    return pack_error_of([&plan] { check_limits_or_fail(plan); });
}
