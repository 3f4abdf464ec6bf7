// Writing an archive from a plan (see archive_packer.h).
#include "pack/archive_packer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "archive/entry_decoding.h"
#include "pack/decoder_trial.h"
#include "pack/entry_packing.h"
#include "pack/held_files.h"
#include "pack/pack_pipeline.h"
#include "pack/pack_messages.h"
#include "pack/read_back.h"

std::string folder_of_target(const std::string& path)
{
    size_t cut = path.find_last_of(platform_windows_names ? "\\/" : "/");
    if (cut == std::string::npos)
        return ".";
    return cut == 0 ? path.substr(0, 1) : path.substr(0, cut);
}

namespace {

// The archive being written: a temporary file beside the target, written
// front to back. Its first bytes are kept as they go out: reading them back
// from the file would move the position its writes go to on some systems.
struct ArchiveOutput {
    PlatformTempFile temp;
    uint64_t position = 0;
    std::string target;
    uint8_t head[veq_format::header_size] = {};

    void keep_head(const uint8_t* data, uint64_t length)
    {
        if (position < sizeof head)
            memcpy(head + position, data, std::min<uint64_t>(length, sizeof head - position));
    }

    // The same for bytes another file holds, read there while still wanted.
    void keep_head_of(int source_fd, uint64_t source_offset, uint64_t length)
    {
        if (position >= sizeof head)
            return;
        uint8_t first[sizeof head] = {};
        uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(length, sizeof head));
        keep_head(first, platform_read_descriptor_at(source_fd, source_offset, first, wanted));
    }

    [[noreturn]] void fail_write(int error_number) const
    {
        fail_pack(PackErrorKind::cannot_write, target, "cannot write %s (%s)", target.c_str(),
                  system_reason(error_number));
    }

    void write(const uint8_t* data, size_t length)
    {
        if (length == 0)
            return;
        flush();
        keep_head(data, length);
        if (!platform_write_all(temp.fd, data, static_cast<uint32_t>(length)))
            fail_write(errno);
        position += length;
    }

    // Copies `length` bytes of another file; false when that file ends early.
    bool copy(int source_fd, uint64_t source_offset, uint64_t length)
    {
        flush();
        keep_head_of(source_fd, source_offset, length);
        bool write_failed = false;
        uint64_t copied =
            platform_copy_range(source_fd, source_offset, temp.fd, length, &write_failed);
        if (copied != length && write_failed)
            fail_write(errno);
        position += copied;
        return copied == length;
    }

    // Kept entries lie back to back in the original as often as not: a run
    // of them is copied at once, when something else is to be written or
    // the entries are done. Their bytes are known to be in the original.
    void copy_later(int source_fd, uint64_t source_offset, uint64_t length)
    {
        if (pending_length != 0 &&
            (source_fd != pending_fd || source_offset != pending_offset + pending_length))
            flush();
        keep_head_of(source_fd, source_offset, length);
        if (pending_length == 0) {
            pending_fd = source_fd;
            pending_offset = source_offset;
        }
        pending_length += length;
        position += length;
    }

    void flush()
    {
        if (pending_length == 0)
            return;
        bool write_failed = false;
        uint64_t copied = platform_copy_range(pending_fd, pending_offset, temp.fd, pending_length,
                                              &write_failed);
        if (copied != pending_length && write_failed)
            fail_write(errno);
        if (copied != pending_length)
            fail_pack(PackErrorKind::changed, target,
                      "the archive it rebuilds changed while %s was being written",
                      target.c_str());
        pending_length = 0;
    }

private:
    int pending_fd = -1;
    uint64_t pending_offset = 0;
    uint64_t pending_length = 0;
};

void print_listing_header()
{
    puts("\n  offset   zipsize  filesize action   filename\n"
         "------------------------------------------------");
}

// An entry's listing line, appended to `text`.
void append_entry_line(const PlannedEntry& entry, const EntryRecord& record, std::string* text)
{
    char numbers[48];
    snprintf(numbers, sizeof numbers, "%c %08x %08x %08x %-8s ", entry.marker != 0 ? 'x' : ' ',
             static_cast<unsigned>(record.offset), static_cast<unsigned>(record.packed_size),
             static_cast<unsigned>(record.size), action_name(entry.action));
    *text += numbers;
    *text += entry.stored_name.c_str();
    *text += '\n';
}

void print_entry_line(const PlannedEntry& entry, const EntryRecord& record)
{
    std::string line;
    append_entry_line(entry, record, &line);
    fputs(line.c_str(), stdout);
}

// Copies an entry's file as its stored data.
EntryRecord write_stored_file(const PlannedEntry& entry, ArchiveOutput* output)
{
    uint32_t size = static_cast<uint32_t>(entry.size);
    EntryRecord record{static_cast<uint32_t>(output->position), size, size, 0};
    HeldDescriptor file = open_held_for_reading(entry.source_path);
    bool complete = output->copy(file.fd(), 0, size);
    file.close();
    if (!complete)
        fail_pack(PackErrorKind::changed, entry.source_path,
                  "the file %s changed while it was being packed", entry.source_path.c_str());
    return record;
}

// A kept entry whose bytes would read otherwise in the new table order
// is written stored: the trial, not its size, changed its method.
void store_kept_entry_instead(PlannedEntry* entry)
{
    entry->from_original = false;
    entry->action = EntryAction::stored;
    entry->method_changed = true;
    entry->chance_stored = true;
}

// An entry kept without a file whose bytes would read otherwise in the new
// table order: its content, unpacked from the original as extraction
// unpacks it there, written stored.
EntryRecord write_original_content_stored(const ArchivePlan& plan, PlannedEntry* entry,
                                          TrialKeeper* trial, int original_fd,
                                          ArchiveOutput* output)
{
    const EntryRecord& original = entry->original;
    ByteSource source{nullptr, nullptr, original_fd, original.offset, original.packed_size};
    EntryRecord record{static_cast<uint32_t>(output->position), original.size, original.size, 0};
    // A write that fails is kept until the decoder returns, rather than
    // thrown through it; the output takes nothing after it.
    struct ContentWriter {
        ArchiveOutput* output;
        std::exception_ptr failure;
    } writer{output, nullptr};
    OutputSink sink{[](void* context, const uint8_t* data, uint32_t length) {
                        auto* content = static_cast<ContentWriter*>(context);
                        if (content->failure != nullptr)
                            return;
                        try {
                            content->output->write(data, length);
                        } catch (...) {
                            content->failure = std::current_exception();
                        }
                    },
                    &writer};
    DecodeResult result;
    bool decoded = decode_entry(trial->decoder(), entry->original_content_decoder, source,
                                original.size, nullptr, &result, &sink);
    if (writer.failure != nullptr)
        std::rethrow_exception(writer.failure);
    if (!decoded)
        fail_out_of_memory();
    if (result.produced != static_cast<int64_t>(original.size))
        fail_pack(PackErrorKind::changed, plan.original_path,
                  "the archive %s changed while it was being read", plan.original_path.c_str());
    store_kept_entry_instead(entry);
    entry->stored_from_original = true;
    return record;
}

// Writes an entry kept from the original: its bytes as they were, when the
// reader's trial meets them where it met them in the original (or does not
// unpack them at all). Met at another index (an entry before changed how it
// reads, or went), they are tried again against the entry's file, and the
// file is stored when they would read otherwise; without a file, their
// content from the original is.
EntryRecord write_kept_entry(const ArchivePlan& plan, PlannedEntry* entry, TrialKeeper* trial,
                             int original_fd, ArchiveOutput* output)
{
    const EntryRecord& original = entry->original;
    uint32_t length = original.compressed ? original.packed_size : original.size;
    ByteSource source{nullptr, nullptr, original_fd, original.offset, length};
    bool reads_alike = true;
    if (entry->original_start_index >= 0) {
        if (trial->decoder_index() == entry->original_start_index) {
            trial->move_to(entry->original_end_index);
        } else {
            if (entry->source_path.empty())
                return write_original_content_stored(plan, entry, trial, original_fd, output);
            HeldDescriptor file = open_held_for_reading(entry->source_path);
            ByteSource expected{nullptr, nullptr, file.fd(), 0, original.size};
            PackTrial again;
            if (!trial_entry(trial->decoder(), trial->decoder_index(), source, original.size,
                             &expected, &again))
                fail_out_of_memory();
            file.close();
            reads_alike = again.outcome.decoded && !again.outcome.stopped && again.same_bytes;
            if (reads_alike)
                trial->move_to(again.outcome.decoder_index);
        }
    }
    if (!reads_alike) {
        store_kept_entry_instead(entry);
        return write_stored_file(*entry, output);
    }
    EntryRecord record{static_cast<uint32_t>(output->position), original.packed_size,
                       original.size, original.compressed};
    output->copy_later(original_fd, original.offset, length);
    return record;
}

// The other encodings tried, in turn, for a stream the trial would take for
// another method: each deflate level, plain and with a flushed block, and
// LZW with a leading clear code. Each gives other bytes of the same content.
struct OtherEncoding {
    int level;
    bool varied;
};
const OtherEncoding other_encodings[] = {{-1, true}, {9, false}, {9, true}, {1, false},
                                         {1, true},  {4, false}, {7, false}, {2, false},
                                         {0, false}, {0, true}};

// A small entry whose stream would read as another method, encoded again
// until one encoding reads as its own. False when none does: the entry is
// then stored.
bool encode_otherwise(const ArchivePlan& plan, const PlannedEntry& entry, TrialKeeper* trial,
                      std::vector<uint8_t>* stream)
{
    if (entry.size > pack_in_memory_limit)
        return false;
    std::vector<uint8_t> input(entry.size);
    HeldDescriptor file = open_held_for_reading(entry.source_path);
    uint32_t got = platform_read_descriptor_at(file.fd(), 0, input.data(),
                                               static_cast<uint32_t>(input.size()));
    file.close();
    if (got != input.size())
        fail_pack(PackErrorKind::changed, entry.source_path,
                  "the file %s changed while it was being packed", entry.source_path.c_str());
    bool lzw = entry.method == PackMethod::lzw;
    for (const OtherEncoding& other : other_encodings) {
        // LZW has no level: its one other encoding is the varied one.
        if (lzw && (other.level != -1))
            continue;
        int level = other.level == -1 ? plan.settings.level : other.level;
        if (!lzw && level == plan.settings.level && !other.varied)
            continue;
        if (!encode_in_memory({entry.method, level}, input.data(), input.size(), other.varied,
                              stream))
            fail_out_of_memory();
        if (stream->size() >= entry.size && entry.action != EntryAction::repacked)
            continue;
        ByteSource source;
        source.data = stream->data();
        source.length = stream->size();
        if (trial->reads_as_method(source, static_cast<uint32_t>(entry.size), entry.method))
            return true;
    }
    return false;
}

// Writes one entry's data at the output's position and says what was
// written. `packed` is what the workers made of the file.
EntryRecord write_entry(const ArchivePlan& plan, PlannedEntry* entry, PackedData* packed,
                        TrialKeeper* trial, int original_fd, ArchiveOutput* output)
{
    if (entry->from_original)
        return write_kept_entry(plan, entry, trial, original_fd, output);

    if (packed->read_error != 0)
        fail_pack(PackErrorKind::cannot_read, entry->source_path, "cannot read %s (%s)",
                  entry->source_path.c_str(), system_reason(packed->read_error));
    // The entry's temporary file lies beside the archive, on its disk.
    if (packed->write_error != 0)
        output->fail_write(packed->write_error);
    if (packed->size_changed)
        fail_pack(PackErrorKind::changed, entry->source_path,
                  "the file %s changed while it was being packed", entry->source_path.c_str());
    uint32_t size = static_cast<uint32_t>(entry->size);
    EntryRecord record{static_cast<uint32_t>(output->position), 0, size, 0};
    if (packed->compressed) {
        ByteSource source;
        source.length = packed->packed_size;
        if (packed->in_memory)
            source.data = packed->bytes.data();
        else
            source.fd = packed->temp.fd;
        std::vector<uint8_t> other;
        bool reads_right = trial->reads_as_method(source, size, entry->method);
        if (!reads_right && encode_otherwise(plan, *entry, trial, &other)) {
            packed->bytes.swap(other);
            packed->packed_size = packed->bytes.size();
            packed->in_memory = true;
            reads_right = true;
        }
        if (reads_right) {
            record.packed_size = static_cast<uint32_t>(packed->packed_size);
            record.compressed = entry->compressed_flag;
            if (packed->in_memory)
                output->write(packed->bytes.data(), packed->bytes.size());
            else if (!output->copy(packed->temp.fd, 0, packed->packed_size))
                fail_pack(PackErrorKind::cannot_read, entry->source_path,
                          "cannot read back the packed data of %s", entry->source_path.c_str());
            return record;
        }
        // Every encoding of its own would read as another method.
        entry->method_changed = true;
        entry->chance_stored = true;
        packed->in_memory = false;
    }
    // Stored: the entry record's packed size is the size too.
    if (entry->action == EntryAction::repacked && entry->compress)
        entry->method_changed = true;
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

// Whether a reader takes an old-generation archive that begins with the
// bytes written so far for what it is: the first bytes may read as the new
// generation's big-endian signature or the XCompress container. The rest of
// the chain is settled by the trailer, which has the old generation's sign.
bool old_head_reads_old(const ArchivePlan& plan, const ArchiveOutput& output)
{
    LayoutClues clues{};
    memcpy(clues.header, output.head, sizeof clues.header);
    uint32_t count = static_cast<uint32_t>(plan.entries.size());
    old_trailer_bytes(plan.settings.shape, count, clues.trailer);
    // Any size past the table: the trailer's test needs A below it.
    clues.file_size = UINT32_MAX;
    LayoutChoice choice = choose_layout(clues, plan.settings.like_format_mode);
    return !choice.is_container && choice.old_generation;
}

std::vector<uint8_t> table_bytes(const ArchivePlan& plan, const std::vector<WrittenEntry>& written,
                                 bool marked_tails)
{
    std::vector<uint8_t> table;
    for (size_t index = 0; index < plan.entries.size(); ++index) {
        const PlannedEntry& entry = plan.entries[index];
        EntryTail tail = entry.tail;
        // The probe's misaligned reads of the second and third length words
        // begin in the first two entries' uninterpreted bytes: those alone
        // need to change for it to see the marker bytes.
        if (marked_tails && index < 2)
            memset(tail.bytes, 0xFF, sizeof tail.bytes);
        append_table_entry(&table, plan.settings.shape, entry.stored_name, written[index].record,
                           entry.marker, tail);
    }
    return table;
}

[[noreturn]] void report_undetectable(DetectionOutcome outcome, const std::string& target)
{
    if (outcome == DetectionOutcome::needs_forced_new)
        fail_pack(PackErrorKind::not_representable, target,
                  "unveq would read this archive only with -M (force the new format)");
    if (outcome == DetectionOutcome::needs_forced_old)
        fail_pack(PackErrorKind::not_representable, target,
                  "unveq would read this archive only with -m (force the old format)");
    fail_pack(PackErrorKind::not_representable, target,
              "no option of unveq would read this archive as it is written");
}

// After the count: the entries the trial made veqpack store, and with -L
// what changed against the original.
void print_changes(ArchivePlan& plan)
{
    unsigned chance_stores = 0;
    for (const PlannedEntry& entry : plan.entries) {
        chance_stores += entry.chance_stored ? 1 : 0;
        plan.changes.method_changed += entry.method_changed ? 1 : 0;
    }
    if (plan.original_path.empty()) {
        if (chance_stores > 0)
            printf("- %u stored because another decoder would take them for its own\n",
                   chance_stores);
        return;
    }
    for (const PlannedEntry& entry : plan.entries) {
        if (entry.method_changed)
            printf("- %s stored: %s\n", entry.stored_name.c_str(),
                   entry.chance_stored ? "another decoder would take it for its own"
                                       : "it does not get smaller");
    }
    const ChangeCounts& changes = plan.changes;
    printf("- %u kept, %u replaced, %u added, %u removed, %u changed method\n", changes.kept,
           changes.replaced, changes.added, changes.removed, changes.method_changed);
}

// The original copied whole into a new temporary file of the output.
void copy_original(const ArchivePlan& plan, ArchiveOutput* output)
{
    std::string folder = folder_of_target(plan.settings.target);
    if (platform_temp_create(folder.c_str(), &output->temp) != 0)
        fail_pack(PackErrorKind::cannot_write, folder, "cannot write in the folder %s (%s)",
                  folder.c_str(), system_reason(errno));
    HeldDescriptor original = open_held_for_reading(plan.original_path);
    if (!output->copy(original.fd(), 0, plan.original_size))
        fail_pack(PackErrorKind::changed, plan.original_path,
                  "the archive %s changed while it was being copied", plan.original_path.c_str());
}

// -L with nothing changed: the original copied whole, listed as kept.
void write_whole_copy(ArchivePlan& plan)
{
    const PackSettings& settings = plan.settings;
    ArchiveOutput output;
    output.target = settings.target;
    int error = 0;
    if (plan.whole_copy == nullptr || !plan.whole_copy->take(&output.temp, &error)) {
        if (error != 0)
            output.fail_write(error);
        copy_original(plan, &output);
    }
    // Standard output is unbuffered: the listing goes out in one write.
    std::string listing;
    for (const PlannedEntry& entry : plan.entries)
        append_entry_line(entry, entry.original, &listing);
    print_listing_header();
    fwrite(listing.data(), 1, listing.size(), stdout);
    fail_on(read_back_copy(output.temp.fd, plan));
    if (platform_temp_replace(&output.temp, settings.target.c_str()) != 0)
        output.fail_write(errno);
    (void)platform_temp_discard(&output.temp);
    printf("\n- %u files in the archive\n", static_cast<unsigned>(plan.entries.size()));
    print_changes(plan);
}

enum class Attempt { written, needs_prefix };

// Writes the archive of `plan`, whose entries' actions it fills in.
Attempt write_attempt(ArchivePlan& plan)
{
    const PackSettings& settings = plan.settings;
    const ArchiveShape& shape = settings.shape;
    ArchiveOutput output;
    output.target = settings.target;
    std::string folder = folder_of_target(settings.target);
    if (platform_temp_create(folder.c_str(), &output.temp) != 0)
        output.fail_write(errno);

    uint8_t header[veq_format::header_size] = {};
    if (!shape.old_generation)
        output.write(header, sizeof header);
    output.write(plan.prefix.data(), plan.prefix.size());

    HeldDescriptor original;
    if (!plan.original_path.empty()) {
        original.reset(platform_open_read(plan.original_path.c_str()));
        if (original.fd() < 0)
            fail_pack(PackErrorKind::cannot_read, plan.original_path, "cannot read %s (%s)",
                      plan.original_path.c_str(), system_reason(errno));
    }
    const int original_fd = original.fd();

    unsigned workers = workers_of(settings);
    std::vector<WrittenEntry> written(plan.entries.size());
    TrialKeeper trial;
    // The old generation without padding: the listing waits for its first
    // bytes, which may call for a second attempt.
    bool head_pending = shape.old_generation && plan.prefix.empty() && !plan.entries.empty();
    size_t listed = 0;
    {
        PackPipeline pipeline(plan, workers, folder);
        for (size_t index = 0; index < plan.entries.size(); ++index) {
            PlannedEntry& entry = plan.entries[index];
            PackedData* packed = pipeline.take(index);
            written[index].record = write_entry(plan, &entry, packed, &trial, original_fd, &output);
            pipeline.release(index);
            if (output.position > veq_format::max_archive_size)
                fail_pack(PackErrorKind::not_representable, output.target,
                          "the archive would pass 4 GiB, which 32-bit offsets cannot reach");
            bool last = index + 1 == plan.entries.size();
            if (head_pending && (output.position >= sizeof output.head || last)) {
                if (!old_head_reads_old(plan, output))
                    return Attempt::needs_prefix;
                head_pending = false;
            }
            if (!head_pending && listed == 0 && index == 0)
                print_listing_header();
            for (; !head_pending && listed <= index; ++listed)
                print_entry_line(plan.entries[listed], written[listed].record);
        }
    }
    if (plan.entries.empty())
        print_listing_header();

    output.flush();
    uint64_t table_offset = output.position;
    uint32_t count = static_cast<uint32_t>(plan.entries.size());
    std::vector<uint8_t> table = table_bytes(plan, written, false);
    output.write(table.data(), table.size());
    if (shape.old_generation) {
        uint8_t trailer[veq_format::trailer_size];
        old_trailer_bytes(shape, count, trailer);
        output.write(trailer, sizeof trailer);
    }
    if (output.position > veq_format::max_archive_size)
        fail_pack(PackErrorKind::not_representable, output.target,
                  "the archive would pass 4 GiB, which 32-bit offsets cannot reach");
    if (!shape.old_generation) {
        new_header_bytes(shape, count, static_cast<uint32_t>(table_offset), header);
        if (!platform_write_at(output.temp.fd, 0, header, sizeof header))
            output.fail_write(errno);
    }

    // The reader's detection on the bytes as written; where the probe
    // misreads the table, its uninterpreted bytes are free to change.
    int forced_mode = settings.like_format_mode;
    DetectionOutcome outcome = detect_written_layout(
        shape, clues_of(output), count, static_cast<uint32_t>(table_offset), table, forced_mode);
    if (outcome != DetectionOutcome::right && !shape.old_generation) {
        table = table_bytes(plan, written, true);
        if (!platform_write_at(output.temp.fd, table_offset, table.data(),
                               static_cast<uint32_t>(table.size())))
            output.fail_write(errno);
        outcome = detect_written_layout(shape, clues_of(output), count,
                                        static_cast<uint32_t>(table_offset), table, forced_mode);
    }
    // A reader needs a whole 12-byte header to read, in either generation.
    if (output.position < veq_format::header_size)
        outcome = DetectionOutcome::wrong;
    if (outcome != DetectionOutcome::right) {
        if (shape.old_generation && plan.prefix.empty())
            return Attempt::needs_prefix;
        report_undetectable(outcome, settings.target);
    }

    fail_on(read_back(output.temp.fd, plan, written));
    if (forced_mode != 0 &&
        detect_written_layout(shape, clues_of(output), count, static_cast<uint32_t>(table_offset),
                              table) != DetectionOutcome::right)
        printf("- unveq reads it only with %s, as it reads the original\n",
               forced_mode == 1 ? "-m" : "-M");
    // Nothing holds the original when the archive takes its place, which
    // on Windows it may be.
    original.close();
    if (platform_temp_replace(&output.temp, settings.target.c_str()) != 0)
        output.fail_write(errno);
    (void)platform_temp_discard(&output.temp);
    printf("\n- %u files in the archive\n", static_cast<unsigned>(count));
    print_changes(plan);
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

namespace {

void write_archive_or_fail(ArchivePlan& plan)
{
    if (plan.whole_copy != nullptr && !plan.copy_original_whole)
        plan.whole_copy->discard();
    if (plan.copy_original_whole) {
        write_whole_copy(plan);
        return;
    }
    const ArchiveShape& shape = plan.settings.shape;
    bool short_names = shape.name_field_length == veq_format::short_name_field;
    if (!shape.old_generation || !plan.prefix.empty() || !plan.original_path.empty()) {
        if (write_attempt(plan) != Attempt::written)
            fail_pack(PackErrorKind::not_representable, plan.settings.target,
                      "no option of unveq would read this archive as it is written");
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
        puts("- the first bytes look like another layout: written after 12 bytes of padding");
    if (write_attempt(prefixed) != Attempt::written)
        fail_pack(PackErrorKind::not_representable, plan.settings.target,
                  "no option of unveq would read this archive as it is written");
}

} // namespace

PackError write_archive(ArchivePlan* plan)
{
    return pack_error_of([plan] { write_archive_or_fail(*plan); });
}
