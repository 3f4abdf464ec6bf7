// -L: rebuilding an archive like its original.
//
// The usual job: an archive unpacked with unveq, some files changed, and the
// archive built again. The new archive follows the original in everything a
// game may depend on: its generation, byte order, entry layout and name
// field, its table order, its stored names byte for byte (padding
// included), each entry's marker byte, compressed flag and uninterpreted
// bytes, the bytes before the first entry's data, and the method the
// reader's trial finds in it. The folder's file for an entry is the one at
// the path unveq writes that entry to.
//
// Each entry then is kept (its packed bytes as they were, when its file
// unpacks from them exactly or the folder has no file for it), or repacked
// from its changed file with the original's method. Files of the folder the
// original does not have are added after its entries, sorted. When nothing
// changed and the original's data lies back to back in table order, the new
// archive is the original byte for byte.
#include "pack/like_archive.h"

#include <cerrno>
#include <cstring>
#include <set>

#include "output/output_path.h"
#include "pack/entry_decoding.h"
#include "pack/folder_walk.h"
#include "pack/pack_messages.h"
#include "platform/platform.h"

namespace {

struct OriginalEntry {
    TableEntry entry;
    std::string stored_name; // the name field's bytes, descrambled, padding included
    EntryTail tail;
};

struct Original {
    ArchiveShape shape;
    std::vector<OriginalEntry> entries;
    uint64_t data_start = 0; // where the first entry's data lies
};

uint32_t read_u32_at(int fd, uint64_t offset, bool big_endian)
{
    uint8_t bytes[4] = {};
    (void)platform_read_descriptor_at(fd, offset, bytes, sizeof bytes);
    uint32_t value = load_le32(bytes);
    return big_endian ? swap32(value) : value;
}

// Reads the original's layout and table the way unveq does.
Original read_original(const std::string& path, int fd)
{
    FILE* archive = platform_open_archive(path.c_str());
    if (archive == nullptr)
        pack_error("cannot read %s (%s)", path.c_str(), system_reason(errno));
    int64_t size = platform_file_size(archive);
    LayoutClues clues{};
    clues.file_size = static_cast<uint32_t>(size);
    if (size < static_cast<int64_t>(veq_format::header_size) ||
        platform_read_descriptor_at(fd, 0, clues.header, sizeof clues.header) !=
            sizeof clues.header ||
        platform_read_descriptor_at(fd, static_cast<uint64_t>(size) - veq_format::trailer_size,
                                    clues.trailer, sizeof clues.trailer) != sizeof clues.trailer)
        pack_error("the archive %s is too short to be one", path.c_str());
    LayoutChoice choice = choose_layout(clues, 0);
    if (choice.is_container)
        pack_error("the archive %s is still wrapped in an XCompress container", path.c_str());

    Original original;
    ArchiveShape& shape = original.shape;
    const ArchiveLayout& layout = choice.layout;
    shape.old_generation = choice.old_generation;
    shape.big_endian = choice.big_endian;
    shape.name_field_length = choice.old_generation ? layout.name_field_length
                                                    : veq_format::wide_name_field;
    shape.header_word = read_u32_at(fd, 0, shape.big_endian);

    reset_run_settings();
    settings.format_mode = shape.old_generation ? 1 : 0;
    settings.big_endian = shape.big_endian ? 1 : 0;
    if (file_seek(archive, layout.table_offset, SEEK_SET) != 0)
        pack_error("cannot read the table of %s", path.c_str());
    if (!shape.old_generation) {
        probe_entry_layout(archive, layout.entry_count);
        shape.extra_byte_layout = settings.extra_byte_layout != 0;
    }

    uint64_t skip = shape.old_generation ? veq_format::old_entry_skip : veq_format::new_entry_skip;
    uint64_t data_start = UINT64_MAX;
    for (uint32_t index = 0; index < layout.entry_count; ++index) {
        OriginalEntry item;
        int64_t before = platform_tell64(archive);
        TableError error;
        if (!read_table_entry(archive, layout, &item.entry, &error))
            pack_error("the table of %s ends before its %u entries", path.c_str(),
                       static_cast<unsigned>(layout.entry_count));
        int64_t after = platform_tell64(archive);
        // An old-generation name field has a fixed width; a new-generation
        // name is what the entry holds beyond an entry with an empty name.
        uint64_t name_at = static_cast<uint64_t>(before) + (shape.old_generation ? 0 : 4);
        uint64_t name_length = shape.old_generation
                                   ? shape.name_field_length
                                   : static_cast<uint64_t>(after - before) -
                                         table_entry_size(shape, 0);
        item.stored_name.resize(name_length);
        (void)platform_read_descriptor_at(fd, name_at, &item.stored_name[0],
                                          static_cast<uint32_t>(name_length));
        scramble_name_bytes(reinterpret_cast<uint8_t*>(&item.stored_name[0]),
                            static_cast<int32_t>(name_length), shape.old_generation);
        (void)platform_read_descriptor_at(fd, static_cast<uint64_t>(after) - skip, item.tail.bytes,
                                          static_cast<uint32_t>(skip));
        const EntryRecord& record = item.entry.record;
        if (record.compressed ? record.packed_size != 0 : record.size != 0)
            data_start = std::min<uint64_t>(data_start, record.offset);
        original.entries.push_back(item);
    }
    fclose(archive);
    reset_run_settings();
    uint64_t header_end = shape.old_generation ? 0 : veq_format::header_size;
    original.data_start = data_start == UINT64_MAX || data_start < header_end ? header_end : data_start;
    return original;
}

// The path of the folder's file for an entry: where unveq writes it.
std::string file_of_entry(const std::string& folder, const TableEntry& entry)
{
    char path[output_path_capacity];
    int start = rewrite_output_name(entry.name, path);
    return folder + platform_directory_separator + (path + start);
}

bool is_file(const std::string& path, uint64_t* size)
{
    int fd = platform_open_read(path.c_str());
    if (fd < 0)
        return false;
    FILE* stream = platform_open_archive(path.c_str());
    int64_t length = stream != nullptr ? platform_file_size(stream) : -1;
    if (stream != nullptr)
        fclose(stream);
    (void)platform_close(fd);
    *size = length < 0 ? 0 : static_cast<uint64_t>(length);
    return length >= 0;
}

} // namespace

ArchivePlan plan_like_archive(const PackSettings& settings_in)
{
    ArchivePlan plan;
    plan.settings = settings_in;
    plan.original_path = settings_in.like_path;
    int fd = platform_open_read(plan.original_path.c_str());
    if (fd < 0)
        pack_error("cannot read %s (%s)", plan.original_path.c_str(), system_reason(errno));
    Original original = read_original(plan.original_path, fd);
    plan.settings.shape = original.shape;

    // The bytes before the first entry's data, as the original has them.
    uint64_t header_end = original.shape.old_generation ? 0 : veq_format::header_size;
    plan.prefix.resize(original.data_start - header_end);
    (void)platform_read_descriptor_at(fd, header_end, plan.prefix.data(),
                                      static_cast<uint32_t>(plan.prefix.size()));

    // The reader's trial over the original, in its order: which method it
    // finds, and which files unpack exactly from their entry's bytes.
    std::set<std::string> matched_paths;
    PieceDecoder decoder;
    int decoder_index = lzw_decoder;
    bool any_compressed = false;
    for (const OriginalEntry& item : original.entries) {
        const TableEntry& entry = item.entry;
        const EntryRecord& record = entry.record;
        PlannedEntry planned;
        planned.stored_name = item.stored_name;
        planned.size = record.size;
        planned.compress = record.compressed != 0;
        planned.compressed_flag = record.compressed != 0 ? record.compressed : 1;
        planned.marker = entry.marker;
        planned.tail = item.tail;
        planned.from_original = true;
        planned.original = record;
        planned.action = EntryAction::kept;

        std::string path;
        uint64_t file_size = 0;
        bool listed = entry_is_listed(entry);
        if (listed) {
            path = file_of_entry(plan.settings.folder, entry);
            if (is_file(path, &file_size))
                matched_paths.insert(path);
            else
                path.clear();
        }
        int file_fd = path.empty() ? -1 : platform_open_read(path.c_str());
        ByteSource expected{nullptr, nullptr, file_fd, 0, file_size};
        const ByteSource* compare_with = file_fd >= 0 ? &expected : nullptr;
        bool unchanged = file_fd >= 0 && file_size == record.size;
        uint64_t stored_length = record.compressed ? record.packed_size : record.size;
        ByteSource stored{nullptr, nullptr, fd, record.offset, stored_length};
        if (record.compressed) {
            any_compressed = true;
            DecodeResult result;
            for (; decoder_index < decoder_count; ++decoder_index) {
                if (!decode_entry(&decoder, decoder_index, stored, record.size, compare_with,
                                  &result))
                    pack_error("out of memory");
                if (result.produced == static_cast<int64_t>(record.size))
                    break;
            }
            if (decoder_index == decoder_count)
                pack_error("the entry %s of %s does not unpack to its size", entry.name,
                           plan.original_path.c_str());
            unchanged = unchanged && result.same_bytes;
        } else if (unchanged) {
            std::vector<uint8_t> left(1u << 20), right(1u << 20);
            for (uint64_t at = 0; unchanged && at < record.size; at += left.size()) {
                uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(left.size(), record.size - at));
                unchanged = read_source(stored, at, left.data(), piece) == piece &&
                            read_source(expected, at, right.data(), piece) == piece &&
                            memcmp(left.data(), right.data(), piece) == 0;
            }
        }
        if (file_fd >= 0)
            (void)platform_close(file_fd);
        planned.source_path = path;
        if (file_fd >= 0 && !unchanged) {
            planned.from_original = false;
            planned.size = file_size;
            planned.action = EntryAction::repacked;
        }
        plan.entries.push_back(planned);
    }
    piece_decoder_release(&decoder);
    (void)platform_close(fd);
    if (any_compressed)
        plan.settings.method = static_cast<PackMethod>(decoder_index);

    for (SourceFile& file : walk_folder(plan.settings.folder, plan.settings.target)) {
        if (matched_paths.count(file.path) != 0)
            continue;
        PlannedEntry added;
        added.stored_name = std::move(file.stored_name);
        added.source_path = std::move(file.path);
        added.size = file.size;
        added.action = EntryAction::added;
        plan.entries.push_back(std::move(added));
    }
    return plan;
}
