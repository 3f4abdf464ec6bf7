// The read back (see read_back.h).
//
// The archive is read through the reader's own code: its detection decides
// the layout from the bytes alone, the table walk reads every entry, and the
// decoders run in the literal trial, the decoder index moving forward only,
// as any reader that follows the format does (without unveq's own tie-break
// between LZW and zlib-wrapped deflate, which the packer's trial has made
// moot). Each entry's name, flag, marker and record must be what was
// written, and the bytes that come out what went in: the file's, or for an
// entry kept without a file, the original archive's packed bytes.
#include "pack/read_back.h"

#include <algorithm>
#include <cerrno>
#include <vector>
#include <cstring>

#include "pack/entry_decoding.h"
#include "pack/pack_messages.h"
#include "platform/platform.h"

namespace {

const char* decoder_names[decoder_count] = {"LZW", "raw deflate", "zlib-wrapped deflate"};

struct ReadBack {
    ReadBack(const ArchivePlan& run_plan, FILE* run_archive) : plan(run_plan), archive(run_archive) {}
    ReadBack(const ReadBack&) = delete;
    ReadBack& operator=(const ReadBack&) = delete;

    const ArchivePlan& plan;
    FILE* archive;
    PieceDecoder decoder;
    int decoder_index = lzw_decoder;
    FILE* original = nullptr;

    ~ReadBack()
    {
        piece_decoder_release(&decoder);
        if (original != nullptr)
            fclose(original);
    }
};

LayoutChoice detect(FILE* archive)
{
    LayoutClues clues{};
    int64_t size = platform_file_size(archive);
    clues.file_size = static_cast<uint32_t>(size);
    if (platform_read_at(archive, 0, clues.header, sizeof clues.header) != sizeof clues.header)
        pack_error("read back: the archive is shorter than a header");
    (void)platform_read_at(archive, static_cast<uint64_t>(size) - veq_format::trailer_size,
                           clues.trailer, sizeof clues.trailer);
    return choose_layout(clues, 0);
}

// Compares the stored bytes of an entry with its file, piece by piece.
bool same_bytes(ReadBack* run, const ByteSource& stored, const ByteSource& expected)
{
    if (stored.length != expected.length)
        return false;
    std::vector<uint8_t> left(1u << 20);
    std::vector<uint8_t> right(1u << 20);
    for (uint64_t at = 0; at < stored.length; at += left.size()) {
        uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(left.size(), stored.length - at));
        if (read_source(stored, at, left.data(), piece) != piece ||
            read_source(expected, at, right.data(), piece) != piece ||
            memcmp(left.data(), right.data(), piece) != 0)
            return false;
    }
    (void)run;
    return true;
}

void check_entry(ReadBack* run, const PlannedEntry& planned, const WrittenEntry& written,
                 const TableEntry& entry)
{
    const char* name = planned.stored_name.c_str();
    const EntryRecord& record = entry.record;
    const EntryRecord& expected_record = written.record;
    if (planned.stored_name != entry.name)
        pack_error("read back: the entry %s reads as %s", name, entry.name);
    if (record.offset != expected_record.offset || record.size != expected_record.size ||
        record.packed_size != expected_record.packed_size ||
        record.compressed != expected_record.compressed || entry.marker != planned.marker)
        pack_error("read back: the record of %s reads otherwise than it was written", name);

    uint64_t stored_length = record.compressed ? record.packed_size : record.size;
    ByteSource stored{nullptr, run->archive, -1, record.offset, stored_length};
    FILE* file = nullptr;
    ByteSource expected;
    if (planned.source_path.empty()) {
        if (run->original == nullptr)
            run->original = platform_open_archive(run->plan.original_path.c_str());
        if (run->original == nullptr)
            pack_error("cannot read %s (%s)", run->plan.original_path.c_str(),
                       system_reason(errno));
        const EntryRecord& original = planned.original;
        expected = {nullptr, run->original, -1, original.offset, stored_length};
        if (!same_bytes(run, stored, expected))
            pack_error("read back: the kept entry %s differs from the original's", name);
        expected = ByteSource();
    } else {
        file = platform_open_archive(planned.source_path.c_str());
        if (file == nullptr)
            pack_error("cannot read %s (%s)", planned.source_path.c_str(), system_reason(errno));
        expected = {nullptr, file, -1, 0, record.size};
    }
    const ByteSource* compare_with = file != nullptr ? &expected : nullptr;

    if (!record.compressed) {
        bool same = compare_with == nullptr || same_bytes(run, stored, expected);
        if (file != nullptr)
            fclose(file);
        if (!same)
            pack_error("read back: the stored entry %s differs from %s", name,
                       planned.source_path.c_str());
        return;
    }
    for (; run->decoder_index < decoder_count; ++run->decoder_index) {
        DecodeResult result;
        if (!decode_entry(&run->decoder, run->decoder_index, stored, record.size, compare_with,
                          &result))
            pack_error("out of memory");
        if (result.produced != static_cast<int64_t>(record.size))
            continue;
        if (file != nullptr)
            fclose(file);
        if (!result.same_bytes)
            pack_error("read back: the entry %s unpacks with %s to its size, but not to its "
                       "bytes",
                       name, decoder_names[run->decoder_index]);
        return;
    }
    pack_error("read back: no decoder unpacks the entry %s to its size", name);
}

} // namespace

void read_back(int archive_fd, const ArchivePlan& plan, const std::vector<WrittenEntry>& written)
{
    FILE* archive = platform_stream_of_descriptor(archive_fd);
    if (archive == nullptr)
        pack_error("read back: cannot read the archive (%s)", system_reason(errno));
    ReadBack run(plan, archive);
    const ArchiveShape& shape = plan.settings.shape;
    uint32_t count = static_cast<uint32_t>(plan.entries.size());

    LayoutChoice choice = detect(archive);
    ArchiveLayout layout = choice.layout;
    if (choice.is_container || choice.old_generation != shape.old_generation ||
        layout.entry_count != count)
        pack_error("read back: the archive is not detected as it was written");
    reset_run_settings();
    settings.format_mode = choice.old_generation ? 1 : 0;
    settings.big_endian = choice.big_endian ? 1 : 0;
    if (file_seek(archive, layout.table_offset, SEEK_SET) != 0)
        pack_error("read back: cannot read the table (%s)", system_reason(errno));
    if (!choice.old_generation)
        probe_entry_layout(archive, count);

    for (size_t index = 0; index < plan.entries.size(); ++index) {
        TableEntry entry;
        TableError error;
        if (!read_table_entry(archive, layout, &entry, &error))
            pack_error("read back: the table ends at the entry %s",
                       plan.entries[index].stored_name.c_str());
        check_entry(&run, plan.entries[index], written[index], entry);
    }
    fclose(archive);
    run.archive = nullptr;
    reset_run_settings();
}
