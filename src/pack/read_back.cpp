// The read back (see read_back.h).
//
// The archive is read through the reader's own code: its detection decides
// the layout from the bytes alone, the table walk reads every entry, and the
// entries extraction unpacks go through its decoder trial, compared with the
// files they came from. Each entry's name, flag, marker and record must be
// what was written. An entry kept from the original must hold the
// original's bytes; met by the trial at the index the original met it at,
// it unpacks as it did there, which the plan has compared with its file
// already, so it is not unpacked again.
#include "pack/read_back.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <cerrno>
#include <vector>
#include <cstring>
#include <new>

#include "archive/entry_decoding.h"
#include "pack/held_files.h"
#include "pack/pack_messages.h"
#include "output/start_threads.h"
#include "platform/platform.h"

namespace {

// A range of bytes at `left` in one file and `right` in another.
struct ByteRange {
    uint64_t left;
    uint64_t right;
    uint64_t length;
};

struct ReadBack {
    ReadBack(const ArchivePlan& run_plan, int run_archive) : plan(run_plan), archive(run_archive) {}
    ReadBack(const ReadBack&) = delete;
    ReadBack& operator=(const ReadBack&) = delete;
    ~ReadBack() { piece_decoder_release(&decoder); }

    const ArchivePlan& plan;
    int archive;
    PieceDecoder decoder;
    int decoder_index = lzw_decoder;
    HeldDescriptor original;
    // Kept entries' bytes, in the archive and in the original: compared
    // all at once when every entry has been read.
    std::vector<ByteRange> kept;
};

// Reads the whole table the way unveq's walk does. The table is read
// before any entry's data, since on some systems a read at an offset moves
// the position a stream shares with its descriptor.
std::vector<TableEntry> read_table(int archive_fd, const ArchivePlan& plan)
{
    HeldStream held(platform_stream_of_descriptor(archive_fd));
    FILE* archive = held.get();
    if (archive == nullptr)
        fail_pack(PackErrorKind::cannot_read, plan.settings.target,
                  "read back: cannot read the archive (%s)", system_reason(errno));
    const ArchiveShape& shape = plan.settings.shape;
    uint32_t count = static_cast<uint32_t>(plan.entries.size());
    // A rebuild of an original read with -m or -M is read with it too.
    if (file_seek(archive, 0, SEEK_SET) != 0)
        fail_pack(PackErrorKind::read_back, plan.settings.target,
                  "read back: the archive is shorter than a header");
    ShapeReading reading = read_archive_shape(archive, plan.settings.like_format_mode);
    if (!reading.settled && reading.status != ShapeReading::container)
        fail_pack(PackErrorKind::read_back, plan.settings.target,
                  "read back: the archive is shorter than a header");
    if (!reading.settled || reading.shape.old_generation != shape.old_generation ||
        reading.layout.entry_count != count)
        fail_pack(PackErrorKind::read_back, plan.settings.target,
                  "read back: the archive is not detected as it was written");
    if (reading.status == ShapeReading::system_error)
        fail_pack(PackErrorKind::cannot_read, plan.settings.target,
                  "read back: cannot read the table (%s)", system_reason(reading.error_number));
    if (reading.status == ShapeReading::incomplete_input)
        fail_pack(PackErrorKind::read_back, plan.entries[0].stored_name,
                  "read back: the table ends at the entry %s", plan.entries[0].stored_name.c_str());

    std::vector<TableEntry> entries(count);
    for (size_t index = 0; index < entries.size(); ++index) {
        TableError error;
        if (!read_table_entry(archive, reading.shape, &entries[index], &error))
            fail_pack(PackErrorKind::read_back, plan.entries[index].stored_name,
                      "read back: the table ends at the entry %s",
                      plan.entries[index].stored_name.c_str());
    }
    return entries;
}

// Compares two byte sources of the same length, piece by piece.
bool same_bytes(ReadBack* run, const ByteSource& left_source, const ByteSource& right_source)
{
    if (!piece_decoder_ready(&run->decoder))
        fail_out_of_memory();
    return same_source_bytes(&run->decoder, left_source, right_source);
}

// The original archive, which kept entries' bytes come from.
int original_fd(ReadBack* run)
{
    if (run->original.fd() < 0)
        run->original.reset(open_held_for_reading(run->plan.original_path).release());
    return run->original.fd();
}

void check_entry(ReadBack* run, const PlannedEntry& planned, const WrittenEntry& written,
                 const TableEntry& entry)
{
    const char* name = planned.stored_name.c_str();
    const EntryRecord& record = entry.record;
    const EntryRecord& expected_record = written.record;
    // A name field may hold bytes after the name's end (old-generation
    // padding kept by -L): the name is what comes before the first NUL.
    if (strcmp(planned.stored_name.c_str(), entry.name) != 0)
        fail_pack(PackErrorKind::read_back, name, "read back: the entry %s reads as %s", name,
                  entry.name);
    if (record.offset != expected_record.offset || record.size != expected_record.size ||
        record.packed_size != expected_record.packed_size ||
        record.compressed != expected_record.compressed || entry.marker != planned.marker)
        fail_pack(PackErrorKind::read_back, name,
                  "read back: the record of %s reads otherwise than it was written", name);

    uint64_t stored_length = record.compressed ? record.packed_size : record.size;
    ByteSource stored{nullptr, nullptr, run->archive, record.offset, stored_length};
    bool enters_trial = entry_enters_trial(entry, nullptr);
    if (planned.from_original) {
        // The original's bytes, as they were; met by the trial where the
        // original's were, they unpack as those did, to the file's content.
        run->kept.push_back({record.offset, planned.original.offset, stored_length});
        if (!enters_trial || run->decoder_index == planned.original_start_index) {
            if (enters_trial)
                run->decoder_index = planned.original_end_index;
            return;
        }
        if (planned.source_path.empty())
            fail_pack(PackErrorKind::read_back, name,
                      "read back: the kept entry %s would unpack otherwise in the new table "
                      "order", name);
    }

    if (planned.stored_from_original) {
        // The content of an entry of the original, unpacked as extraction
        // unpacks it there.
        const EntryRecord& original = planned.original;
        ByteSource packed{nullptr, nullptr, original_fd(run), original.offset,
                          original.packed_size};
        DecodeResult result;
        if (!decode_entry(&run->decoder, planned.original_content_decoder, packed, original.size,
                          &stored, &result))
            fail_out_of_memory();
        if (record.compressed || !result.same_bytes)
            fail_pack(PackErrorKind::read_back, name,
                      "read back: the stored entry %s differs from the original's content",
                      name);
        return;
    }
    HeldDescriptor file = open_held_for_reading(planned.source_path);
    ByteSource expected{nullptr, nullptr, file.fd(), 0, record.size};
    if (!record.compressed) {
        if (!same_bytes(run, stored, expected))
            fail_pack(PackErrorKind::read_back, name,
                      "read back: the stored entry %s differs from %s", name,
                      planned.source_path.c_str());
        return;
    }
    if (!enters_trial)
        return;
    PackTrial trial;
    if (!trial_entry(&run->decoder, run->decoder_index, stored, record.size, &expected, &trial))
        fail_out_of_memory();
    if (trial.outcome.stopped || !trial.outcome.decoded)
        fail_pack(PackErrorKind::read_back, name,
                  "read back: no decoder unpacks the entry %s to its size", name);
    run->decoder_index = trial.outcome.decoder_index;
    if (!trial.same_bytes)
        fail_pack(PackErrorKind::read_back, name,
                  "read back: the entry %s unpacks with %s to its size, but not to its bytes",
                  name,
                  decoder_name(trial.outcome.zlib_took_tie ? zlib_decoder
                                                           : trial.outcome.decoder_index));
}

// Whether the ranges of two files hold the same bytes, compared in pieces by
// up to `workers` threads at once (the run's -j): a large archive's kept
// bytes are read back at the speed of memory. Ranges that follow each other
// in both files are taken as one. Throws the failure of memory running out,
// on the calling thread.
bool same_ranges(int left_fd, int right_fd, std::vector<ByteRange> ranges, unsigned workers)
{
    constexpr uint64_t piece = 4u << 20;
    std::vector<ByteRange> pieces;
    for (size_t index = 0; index < ranges.size();) {
        ByteRange whole = ranges[index++];
        while (index < ranges.size() && ranges[index].left == whole.left + whole.length &&
               ranges[index].right == whole.right + whole.length)
            whole.length += ranges[index++].length;
        for (uint64_t at = 0; at < whole.length; at += piece)
            pieces.push_back({whole.left + at, whole.right + at,
                              std::min(piece, whole.length - at)});
    }
    std::atomic<size_t> next{0};
    std::atomic<bool> differs{false};
    std::atomic<bool> out_of_memory{false};
    auto compare_pieces = [&](std::vector<uint8_t>& left, std::vector<uint8_t>& right) {
        for (size_t index = next++; index < pieces.size() && !differs; index = next++) {
            const ByteRange& range = pieces[index];
            uint32_t length = static_cast<uint32_t>(range.length);
            if (platform_read_descriptor_at(left_fd, range.left, left.data(), length) != length ||
                platform_read_descriptor_at(right_fd, range.right, right.data(), length) !=
                    length ||
                memcmp(left.data(), right.data(), length) != 0)
                differs = true;
        }
    };
    // No failure leaves a thread: buffers that cannot be had stop every
    // comparer, and the run ends once they are joined.
    auto work = [&](unsigned) {
        try {
            std::vector<uint8_t> left(piece), right(piece);
            compare_pieces(left, right);
        } catch (const std::bad_alloc&) {
            out_of_memory = true;
            differs = true;
        }
    };
    size_t threads_used = std::min<size_t>(std::max(workers, 1u), pieces.size());
    std::vector<std::thread> threads;
    start_worker_threads(&threads, static_cast<unsigned>(threads_used - 1), work);
    work(0);
    for (std::thread& thread : threads)
        thread.join();
    if (out_of_memory)
        fail_out_of_memory();
    return !differs;
}

void read_back_copy_or_fail(int archive_fd, const ArchivePlan& plan)
{
    HeldDescriptor original = open_held_for_reading(plan.original_path);
    bool same = same_ranges(archive_fd, original.fd(), {{0, 0, plan.original_size}},
                            workers_of(plan.settings));
    original.close();
    uint8_t beyond;
    if (!same || platform_read_descriptor_at(archive_fd, plan.original_size, &beyond, 1) != 0)
        fail_pack(PackErrorKind::read_back, plan.original_path,
                  "read back: the copy of %s differs from it", plan.original_path.c_str());
}

void read_back_or_fail(int archive_fd, const ArchivePlan& plan,
                       const std::vector<WrittenEntry>& written)
{
    std::vector<TableEntry> entries = read_table(archive_fd, plan);
    ReadBack run(plan, archive_fd);
    for (size_t index = 0; index < entries.size(); ++index)
        check_entry(&run, plan.entries[index], written[index], entries[index]);
    if (!run.kept.empty()) {
        if (!same_ranges(archive_fd, original_fd(&run), run.kept, workers_of(plan.settings)))
            fail_pack(PackErrorKind::read_back, plan.original_path,
                      "read back: the entries kept from %s differ from its own",
                      plan.original_path.c_str());
    }
}

} // namespace

PackError read_back(int archive_fd, const ArchivePlan& plan,
                    const std::vector<WrittenEntry>& written)
{
    return pack_error_of([&] { read_back_or_fail(archive_fd, plan, written); });
}

PackError read_back_copy(int archive_fd, const ArchivePlan& plan)
{
    return pack_error_of([&] { read_back_copy_or_fail(archive_fd, plan); });
}
