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
#include <cstring>
#include <memory>
#include <vector>

#include "pack/entry_decoding.h"
#include "pack/pack_messages.h"
#include "platform/platform.h"

namespace {

const char* decoder_names[decoder_count] = {"LZW", "raw deflate", "zlib-wrapped deflate"};

struct ReadBack {
    ReadBack(const ArchivePlan& run_plan, int run_archive) : plan(run_plan), archive(run_archive) {}
    ReadBack(const ReadBack&) = delete;
    ReadBack& operator=(const ReadBack&) = delete;
    ~ReadBack()
    {
        piece_decoder_release(&decoder);
        if (original >= 0)
            (void)platform_close(original);
    }

    const ArchivePlan& plan;
    int archive;
    PieceDecoder decoder;
    int decoder_index = lzw_decoder;
    int original = -1;
    // Where stored entries are compared, made once for the run: buffers
    // made (and so cleared) for each entry cost more than the comparison.
    static constexpr uint32_t compare_piece = 1u << 20;
    std::unique_ptr<uint8_t[]> compare_left{new uint8_t[compare_piece]};
    std::unique_ptr<uint8_t[]> compare_right{new uint8_t[compare_piece]};
};

LayoutChoice detect(FILE* archive)
{
    LayoutClues clues{};
    int64_t size = platform_file_size(archive);
    clues.file_size = static_cast<uint32_t>(size);
    if (file_seek(archive, 0, SEEK_SET) != 0 ||
        fread(clues.header, 1, sizeof clues.header, archive) != sizeof clues.header ||
        file_seek(archive, size - static_cast<int64_t>(veq_format::trailer_size), SEEK_SET) != 0 ||
        fread(clues.trailer, 1, sizeof clues.trailer, archive) != sizeof clues.trailer)
        pack_error("read back: the archive is shorter than a header");
    return choose_layout(clues, 0);
}

// Reads the whole table the way unveq's walk does. The table is read
// before any entry's data, since on some systems a read at an offset moves
// the position a stream shares with its descriptor.
std::vector<TableEntry> read_table(int archive_fd, const ArchivePlan& plan)
{
    FILE* archive = platform_stream_of_descriptor(archive_fd);
    if (archive == nullptr)
        pack_error("read back: cannot read the archive (%s)", system_reason(errno));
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

    std::vector<TableEntry> entries(count);
    for (size_t index = 0; index < entries.size(); ++index) {
        TableError error;
        if (!read_table_entry(archive, layout, &entries[index], &error))
            pack_error("read back: the table ends at the entry %s",
                       plan.entries[index].stored_name.c_str());
    }
    fclose(archive);
    reset_run_settings();
    return entries;
}

// Compares two byte sources of the same length, piece by piece, in the
// run's two buffers.
bool same_bytes(ReadBack* run, const ByteSource& left_source, const ByteSource& right_source)
{
    if (left_source.length != right_source.length)
        return false;
    uint8_t* left = run->compare_left.get();
    uint8_t* right = run->compare_right.get();
    for (uint64_t at = 0; at < left_source.length; at += ReadBack::compare_piece) {
        uint32_t piece = static_cast<uint32_t>(
            std::min<uint64_t>(ReadBack::compare_piece, left_source.length - at));
        if (read_source(left_source, at, left, piece) != piece ||
            read_source(right_source, at, right, piece) != piece || memcmp(left, right, piece) != 0)
            return false;
    }
    return true;
}

// An open file, closed when the check of its entry ends.
struct OpenFile {
    int fd = -1;
    ~OpenFile()
    {
        if (fd >= 0)
            (void)platform_close(fd);
    }
};

void check_entry(ReadBack* run, const PlannedEntry& planned, const WrittenEntry& written,
                 const TableEntry& entry)
{
    const char* name = planned.stored_name.c_str();
    const EntryRecord& record = entry.record;
    const EntryRecord& expected_record = written.record;
    // A name field may hold bytes after the name's end (old-generation
    // padding kept by -L): the name is what comes before the first NUL.
    if (strcmp(planned.stored_name.c_str(), entry.name) != 0)
        pack_error("read back: the entry %s reads as %s", name, entry.name);
    if (record.offset != expected_record.offset || record.size != expected_record.size ||
        record.packed_size != expected_record.packed_size ||
        record.compressed != expected_record.compressed || entry.marker != planned.marker)
        pack_error("read back: the record of %s reads otherwise than it was written", name);

    uint64_t stored_length = record.compressed ? record.packed_size : record.size;
    ByteSource stored{nullptr, nullptr, run->archive, record.offset, stored_length};
    OpenFile file;
    ByteSource expected;
    const ByteSource* compare_with = nullptr;
    if (planned.source_path.empty()) {
        // Kept without a file: the original's packed bytes, as they were.
        if (run->original < 0)
            run->original = platform_open_read(run->plan.original_path.c_str());
        if (run->original < 0)
            pack_error("cannot read %s (%s)", run->plan.original_path.c_str(),
                       system_reason(errno));
        ByteSource original{nullptr, nullptr, run->original, planned.original.offset,
                            stored_length};
        if (!same_bytes(run, stored, original))
            pack_error("read back: the kept entry %s differs from the original's", name);
    } else {
        file.fd = platform_open_read(planned.source_path.c_str());
        if (file.fd < 0)
            pack_error("cannot read %s (%s)", planned.source_path.c_str(), system_reason(errno));
        expected = {nullptr, nullptr, file.fd, 0, record.size};
        compare_with = &expected;
    }

    if (!record.compressed) {
        if (compare_with != nullptr && !same_bytes(run, stored, expected))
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
    std::vector<TableEntry> entries = read_table(archive_fd, plan);
    ReadBack run(plan, archive_fd);
    for (size_t index = 0; index < entries.size(); ++index)
        check_entry(&run, plan.entries[index], written[index], entries[index]);
}
