// Writing an archive from a plan (see archive_packer.h).
#include "pack/archive_packer.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "extract/extraction_engine.h"
#include "pack/decoder_trial.h"
#include "pack/entry_decoding.h"
#include "pack/entry_packing.h"
#include "pack/folder_walk.h"
#include "pack/pack_messages.h"
#include "pack/read_back.h"

namespace {

// Offsets and sizes are u32: the whole archive must stay below 4 GiB.
constexpr uint64_t max_archive_size = 0xFFFFFFFFull;

std::string folder_of(const std::string& path)
{
    size_t cut = path.find_last_of(platform_windows_names ? "\\/" : "/");
    if (cut == std::string::npos)
        return ".";
    return cut == 0 ? path.substr(0, 1) : path.substr(0, cut);
}

// Packs the entries on workers ahead of the writer, which takes them in
// table order. Workers run ahead as far as the memory their results hold
// allows (a large entry's result is in a temporary file and holds little),
// so that one large entry the writer waits for does not leave them idle.
class PackPipeline {
public:
    PackPipeline(const ArchivePlan& plan, unsigned workers, const std::string& temp_folder)
        : plan_(plan), temp_folder_(temp_folder), results_(plan.entries.size()),
          done_(plan.entries.size(), false)
    {
        if (workers <= 1)
            return;
        for (unsigned index = 0; index < workers; ++index)
            threads_.emplace_back([this] { work(); });
        running = this;
        set_pack_error_cleanup([] { running->stop(); });
    }

    ~PackPipeline()
    {
        stop();
        set_pack_error_cleanup(nullptr);
        running = nullptr;
    }

    // Lets each worker finish the entry it packs, and joins them.
    void stop()
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
        threads_.clear();
    }

    // The packed entry `index`, waiting for it; valid until release(index).
    PackedData* take(size_t index)
    {
        if (threads_.empty()) {
            pack_one(&own_thread_, index);
            return &results_[index];
        }
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return done_[index]; });
        return &results_[index];
    }

    void release(size_t index)
    {
        results_[index] = PackedData();
        std::lock_guard<std::mutex> hold(lock_);
        written_ = index + 1;
        held_bytes_ -= held_by(index);
        changed_.notify_all();
    }

private:
    // Results waiting for the writer hold at most this much memory, and at
    // most max_ahead entries are packed ahead of it.
    static constexpr uint64_t max_held_bytes = 24u << 20;
    static constexpr size_t max_ahead = 4096;

    // What the result of an entry may hold in memory.
    uint64_t held_by(size_t index) const
    {
        const PlannedEntry& entry = plan_.entries[index];
        return entry.from_original ? 0 : std::min<uint64_t>(entry.size, pack_in_memory_limit);
    }

    // The next entry may be claimed: it is the one the writer waits for, or
    // its result fits what is left of the memory.
    bool may_claim() const
    {
        if (next_ >= results_.size() || next_ >= written_ + max_ahead)
            return false;
        return next_ == written_ || held_bytes_ + held_by(next_) <= max_held_bytes;
    }

    void pack_one(PackerThread* thread, size_t index)
    {
        const PlannedEntry& entry = plan_.entries[index];
        if (entry.from_original)
            return;
        pack_entry(thread, plan_.settings, entry.source_path, entry.size, entry.compress,
                   temp_folder_, &results_[index]);
    }

    void work()
    {
        PackerThread thread;
        for (;;) {
            size_t index;
            {
                std::unique_lock<std::mutex> hold(lock_);
                changed_.wait(hold, [&] { return stopping_ || next_ >= results_.size() || may_claim(); });
                if (stopping_ || next_ >= results_.size())
                    return;
                index = next_++;
                held_bytes_ += held_by(index);
            }
            pack_one(&thread, index);
            {
                std::lock_guard<std::mutex> hold(lock_);
                done_[index] = true;
            }
            changed_.notify_all();
        }
    }

    const ArchivePlan& plan_;
    std::string temp_folder_;
    std::vector<PackedData> results_;
    std::vector<bool> done_;
    size_t next_ = 0;
    size_t written_ = 0;
    uint64_t held_bytes_ = 0;
    bool stopping_ = false;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::thread> threads_;
    PackerThread own_thread_;

    // The pipeline whose workers a run-ending error stops.
    static PackPipeline* running;
};

PackPipeline* PackPipeline::running = nullptr;

// The archive being written: a temporary file beside the target, written
// front to back.
struct ArchiveOutput {
    PlatformTempFile temp;
    uint64_t position = 0;
    std::string target;

    void write(const uint8_t* data, size_t length)
    {
        if (length == 0)
            return;
        if (!platform_write_all(temp.fd, data, static_cast<uint32_t>(length)))
            pack_error("cannot write %s (%s)", target.c_str(), system_reason(errno));
        position += length;
    }

    // Copies `length` bytes of another file; false when that file ends early.
    bool copy(int source_fd, uint64_t source_offset, uint64_t length)
    {
        bool write_failed = false;
        uint64_t copied =
            platform_copy_range(source_fd, source_offset, temp.fd, length, &write_failed);
        if (copied != length && write_failed)
            pack_error("cannot write %s (%s)", target.c_str(), system_reason(errno));
        position += copied;
        return copied == length;
    }
};

void print_listing_header()
{
    puts("\n  offset   zipsize  filesize action   filename\n"
         "------------------------------------------------");
}

void print_entry_line(const PlannedEntry& entry, const EntryRecord& record)
{
    printf("%c %08x %08x %08x %-8s %s\n", entry.marker != 0 ? 'x' : ' ',
           static_cast<unsigned>(record.offset), static_cast<unsigned>(record.packed_size),
           static_cast<unsigned>(record.size), action_name(entry.action), entry.stored_name.c_str());
}

// Copies an entry's file as its stored data.
EntryRecord write_stored_file(const PlannedEntry& entry, ArchiveOutput* output)
{
    uint32_t size = static_cast<uint32_t>(entry.size);
    EntryRecord record{static_cast<uint32_t>(output->position), size, size, 0};
    int file = platform_open_read(entry.source_path.c_str());
    if (file < 0)
        pack_error("cannot read %s (%s)", entry.source_path.c_str(), system_reason(errno));
    bool complete = output->copy(file, 0, size);
    (void)platform_close(file);
    if (!complete)
        pack_error("the file %s changed while it was being packed", entry.source_path.c_str());
    return record;
}

// Writes one entry's data at the output's position and says what was
// written. `packed` is what the workers made of the file.
EntryRecord write_entry(const ArchivePlan& plan, PlannedEntry* entry, PackedData* packed,
                        TrialKeeper* trial, int original_fd, ArchiveOutput* output)
{
    EntryRecord record{static_cast<uint32_t>(output->position), 0, 0, 0};
    if (entry->from_original) {
        const EntryRecord& original = entry->original;
        uint32_t length = original.compressed ? original.packed_size : original.size;
        bool keeps_bytes = true;
        if (original.compressed) {
            ByteSource source{nullptr, nullptr, original_fd, original.offset, length};
            keeps_bytes = trial->reads_as_method(source, original.size);
            if (!keeps_bytes && entry->source_path.empty())
                pack_error("the kept entry %s would unpack with another method in the new "
                           "table order",
                           entry->stored_name.c_str());
        }
        if (!keeps_bytes) {
            // Its unchanged file, stored.
            entry->from_original = false;
            entry->action = EntryAction::stored;
            return write_stored_file(*entry, output);
        }
        if (!output->copy(original_fd, original.offset, length))
            pack_error("the archive %s ends inside the entry %s", plan.original_path.c_str(),
                       entry->stored_name.c_str());
        record.packed_size = original.packed_size;
        record.size = original.size;
        record.compressed = original.compressed;
        return record;
    }

    if (packed->read_error != 0)
        pack_error("cannot read %s (%s)", entry->source_path.c_str(),
                   system_reason(packed->read_error));
    if (packed->size_changed)
        pack_error("the file %s changed while it was being packed", entry->source_path.c_str());
    uint32_t size = static_cast<uint32_t>(entry->size);
    record.size = size;
    if (packed->compressed) {
        ByteSource source;
        source.length = packed->packed_size;
        if (packed->in_memory)
            source.data = packed->bytes.data();
        else
            source.fd = packed->temp.fd;
        if (trial->reads_as_method(source, size)) {
            record.packed_size = static_cast<uint32_t>(packed->packed_size);
            record.compressed = entry->compressed_flag;
            if (packed->in_memory)
                output->write(packed->bytes.data(), packed->bytes.size());
            else if (!output->copy(packed->temp.fd, 0, packed->packed_size))
                pack_error("cannot read back the packed data of %s", entry->source_path.c_str());
            return record;
        }
        packed->in_memory = false;
    }
    // Stored: the entry record's packed size is the size too.
    if (entry->action == EntryAction::packed || entry->action == EntryAction::repacked)
        entry->action = EntryAction::stored;
    record.packed_size = size;
    if (packed->in_memory) {
        output->write(packed->bytes.data(), packed->bytes.size());
        return record;
    }
    return write_stored_file(*entry, output);
}

// The first 12 and last 8 bytes of the temporary file and its size.
LayoutClues clues_of(const ArchiveOutput& output)
{
    LayoutClues clues{};
    clues.file_size = static_cast<uint32_t>(output.position);
    (void)platform_read_descriptor_at(output.temp.fd, 0, clues.header, sizeof clues.header);
    uint64_t trailer_at = output.position >= veq_format::trailer_size
                              ? output.position - veq_format::trailer_size
                              : 0;
    (void)platform_read_descriptor_at(output.temp.fd, trailer_at, clues.trailer,
                                      sizeof clues.trailer);
    return clues;
}

std::vector<uint8_t> table_bytes(const ArchivePlan& plan, const std::vector<WrittenEntry>& written,
                                 bool marked_tails)
{
    std::vector<uint8_t> table;
    for (size_t index = 0; index < plan.entries.size(); ++index) {
        const PlannedEntry& entry = plan.entries[index];
        EntryTail tail = entry.tail;
        if (marked_tails)
            memset(tail.bytes, 0xFF, sizeof tail.bytes);
        append_table_entry(&table, plan.settings.shape, entry.stored_name, written[index].record,
                           entry.marker, tail);
    }
    return table;
}

[[noreturn]] void report_undetectable(DetectionOutcome outcome)
{
    if (outcome == DetectionOutcome::needs_forced_new)
        pack_error("unveq would read this archive only with -M (force the new format)");
    if (outcome == DetectionOutcome::needs_forced_old)
        pack_error("unveq would read this archive only with -m (force the old format)");
    pack_error("no option of unveq would read this archive as it is written");
}

enum class Attempt { written, needs_prefix };

// Writes the archive of `plan`, whose entries' actions it fills in.
Attempt write_attempt(ArchivePlan& plan)
{
    const PackSettings& settings = plan.settings;
    const ArchiveShape& shape = settings.shape;
    ArchiveOutput output;
    output.target = settings.target;
    std::string folder = folder_of(settings.target);
    if (platform_temp_create(folder.c_str(), &output.temp) != 0)
        pack_error("cannot write in the folder %s (%s)", folder.c_str(), system_reason(errno));

    uint8_t header[veq_format::header_size] = {};
    if (!shape.old_generation)
        output.write(header, sizeof header);
    output.write(plan.prefix.data(), plan.prefix.size());

    int original_fd = -1;
    if (!plan.original_path.empty()) {
        original_fd = platform_open_read(plan.original_path.c_str());
        if (original_fd < 0)
            pack_error("cannot read %s (%s)", plan.original_path.c_str(), system_reason(errno));
    }

    print_listing_header();
    unsigned workers = settings.worker_count != 0 ? settings.worker_count : default_worker_count();
    std::vector<WrittenEntry> written(plan.entries.size());
    TrialKeeper trial(settings.method);
    {
        PackPipeline pipeline(plan, workers, folder);
        for (size_t index = 0; index < plan.entries.size(); ++index) {
            PlannedEntry& entry = plan.entries[index];
            PackedData* packed = pipeline.take(index);
            written[index].record = write_entry(plan, &entry, packed, &trial, original_fd, &output);
            pipeline.release(index);
            if (output.position > max_archive_size)
                pack_error("the archive would pass 4 GiB, which 32-bit offsets cannot reach");
            print_entry_line(entry, written[index].record);
        }
    }

    uint64_t table_offset = output.position;
    uint32_t count = static_cast<uint32_t>(plan.entries.size());
    std::vector<uint8_t> table = table_bytes(plan, written, false);
    output.write(table.data(), table.size());
    if (shape.old_generation) {
        uint8_t trailer[veq_format::trailer_size];
        old_trailer_bytes(shape, count, trailer);
        output.write(trailer, sizeof trailer);
    }
    if (output.position > max_archive_size)
        pack_error("the archive would pass 4 GiB, which 32-bit offsets cannot reach");
    if (!shape.old_generation) {
        new_header_bytes(shape, count, static_cast<uint32_t>(table_offset), header);
        if (!platform_write_at(output.temp.fd, 0, header, sizeof header))
            pack_error("cannot write %s (%s)", output.target.c_str(), system_reason(errno));
    }

    // The reader's detection on the bytes as written; where the probe
    // misreads the table, its uninterpreted bytes are free to change.
    DetectionOutcome outcome = detect_written_layout(shape, clues_of(output), count,
                                                     static_cast<uint32_t>(table_offset), table);
    if (outcome != DetectionOutcome::right && !shape.old_generation) {
        table = table_bytes(plan, written, true);
        if (!platform_write_at(output.temp.fd, table_offset, table.data(),
                               static_cast<uint32_t>(table.size())))
            pack_error("cannot write %s (%s)", output.target.c_str(), system_reason(errno));
        outcome = detect_written_layout(shape, clues_of(output), count,
                                        static_cast<uint32_t>(table_offset), table);
    }
    // A reader needs a whole 12-byte header to read, in either generation.
    if (output.position < veq_format::header_size)
        outcome = DetectionOutcome::wrong;
    if (outcome != DetectionOutcome::right) {
        if (shape.old_generation && plan.prefix.empty())
            return Attempt::needs_prefix;
        report_undetectable(outcome);
    }

    read_back(output.temp.fd, plan, written);
    if (original_fd >= 0)
        (void)platform_close(original_fd);
    if (platform_temp_replace(&output.temp, settings.target.c_str()) != 0)
        pack_error("cannot write %s (%s)", settings.target.c_str(), system_reason(errno));
    (void)platform_temp_discard(&output.temp);
    printf("\n- %u files in the archive\n", static_cast<unsigned>(count));
    if (trial.chance_stores() > 0)
        printf("- %u stored because another decoder would take them for its own\n",
               trial.chance_stores());
    return Attempt::written;
}

} // namespace

const char* action_name(EntryAction action)
{
    switch (action) {
    case EntryAction::packed:
        return "packed";
    case EntryAction::stored:
        return "stored";
    case EntryAction::kept:
        return "kept";
    case EntryAction::repacked:
        return "repacked";
    case EntryAction::added:
        break;
    }
    return "added";
}

// Bytes before an old-generation archive's data that make its first 12
// bytes read as no new-generation header could: a count above any
// plausible one. The short-name layout has no other sign of its generation.
const uint8_t old_generation_prefix[veq_format::header_size] = {
    0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

void write_archive(ArchivePlan& plan)
{
    const ArchiveShape& shape = plan.settings.shape;
    bool short_names = shape.name_field_length == veq_format::short_name_field;
    if (!shape.old_generation || !plan.prefix.empty() || !plan.original_path.empty()) {
        if (write_attempt(plan) != Attempt::written)
            pack_error("no option of unveq would read this archive as it is written");
        return;
    }
    // The old generation written by veqpack itself: the short-name layout
    // always needs the padding; the wide-name one only when its first data
    // bytes look like a new-generation header.
    ArchivePlan prefixed = plan;
    prefixed.prefix.assign(old_generation_prefix,
                           old_generation_prefix + sizeof old_generation_prefix);
    if (!short_names && write_attempt(plan) == Attempt::written)
        return;
    if (!short_names)
        puts("\n- the first bytes looked like another layout: written again after 12 bytes of "
             "padding");
    if (write_attempt(prefixed) != Attempt::written)
        pack_error("no option of unveq would read this archive as it is written");
}

void check_plan_limits(const ArchivePlan& plan)
{
    const ArchiveShape& shape = plan.settings.shape;
    uint64_t count = plan.entries.size();
    if (shape.old_generation && shape.big_endian)
        pack_error("an old-generation archive cannot be big-endian: readers take the byte order "
                   "from the entry count, which the old generation always has below 65536");
    if (count > veq_format::max_little_endian_count) {
        if (!shape.big_endian || shape.old_generation)
            pack_error("%u files: an archive of more than 65535 entries reads back only as a "
                       "new-generation big-endian one (-b), and then only with unveq -M",
                       static_cast<unsigned>(count));
        pack_error("%u files: unveq would read an archive of more than 65535 entries only "
                   "with -M (force the new format)",
                   static_cast<unsigned>(count));
    }
    uint64_t total = shape.old_generation ? veq_format::trailer_size : veq_format::header_size;
    total += plan.prefix.size();
    for (size_t index = 0; index < plan.entries.size(); ++index) {
        const PlannedEntry& entry = plan.entries[index];
        uint32_t longest = longest_name(shape);
        if (entry.stored_name.size() > longest)
            pack_error("the name %s is %u bytes long; this generation holds at most %u",
                       entry.stored_name.c_str(), static_cast<unsigned>(entry.stored_name.size()),
                       static_cast<unsigned>(longest));
        // A name of exactly the longest length among the first entries the
        // probe reads makes it take the table for the extra-byte layout.
        if (!shape.old_generation && !shape.extra_byte_layout &&
            index < static_cast<size_t>(max_probed_entries) &&
            entry.stored_name.size() > max_probed_name_length && count > 1)
            pack_error("the name %s of %u bytes among the first three of the table would make "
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
                pack_error("unveq would write %s as %s", entry.source_path.c_str(),
                           elsewhere.c_str());
            if (entry.size > max_archive_size)
                pack_error("the file %s is 4 GiB or larger", entry.source_path.c_str());
            total += entry.from_original && entry.original.compressed
                         ? std::max<uint64_t>(entry.size, entry.original.packed_size)
                         : entry.size;
            int file = platform_open_read(entry.source_path.c_str());
            if (file < 0)
                pack_error("cannot read %s (%s)", entry.source_path.c_str(),
                           system_reason(errno));
            (void)platform_close(file);
        }
        total += table_entry_size(shape, static_cast<uint32_t>(entry.stored_name.size()));
    }
    if (total > max_archive_size)
        pack_error("the archive would pass 4 GiB, which 32-bit offsets cannot reach");
}
