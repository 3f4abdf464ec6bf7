// Extraction of one entry.
//
// The archive does not say how a compressed entry was packed, only that it
// was. The method is found by trial: a decoder is accepted when it produces
// exactly the size the entry record promises. The decoders are tried in a
// fixed order (LZW, raw deflate, zlib-wrapped deflate), and the position
// reached in that order holds for the rest of the run, so an archive pays for
// failed trials at most twice.
#include "extract/extract_entry.h"

#include <cstdlib>
#include <utility>

#include "cli/checked_io.h"
#include "platform/platform.h"
#include "codec/inflate_adapters.h"
#include "codec/lzw.h"
#include "output/output_file.h"

namespace {

// Reused by every entry and grown only when an entry needs more than any
// before it; never released before exit.
uint8_t* packed_buffer = nullptr;
uint32_t packed_capacity = 0;
uint8_t* unpacked_buffer = nullptr;
uint32_t unpacked_capacity = 0;
// Where the zlib-wrapped decoder writes when it is asked to settle a tie
// with LZW (settle_tie_with_zlib); grown the same way.
uint8_t* tie_buffer = nullptr;
uint32_t tie_capacity = 0;

// The size of the archive, found on the first extraction; -1 before.
int64_t archive_size = -1;

// Sizes in the entry record are claims. Before a buffer grows for bytes that
// will be read from the archive, make sure the archive holds them, so that a
// tiny archive claiming a 4 GiB entry allocates nothing. The message and the
// missing count are exactly those the short read would give.
void require_archive_bytes(uint32_t data_offset, uint32_t length)
{
    uint64_t available = 0;
    if (static_cast<uint64_t>(archive_size) > data_offset)
        available = static_cast<uint64_t>(archive_size) - data_offset;
    if (length > available)
        report_incomplete_input(length - static_cast<uint32_t>(available));
}

// Learns the archive size on the first extraction.
void learn_archive_size(FILE* file)
{
    if (archive_size >= 0)
        return;
    archive_size = platform_file_size(file);
    if (archive_size < 0)
        fatal_error();
}

// Reads `length` bytes of entry data at `data_offset`. The data is read
// without moving the archive's stream position, so the table walk goes on
// from where it was without a seek back, and its buffered table bytes stay
// valid. A short read ends the run with the incomplete-input message.
void read_entry_data(FILE* file, uint32_t data_offset, uint8_t* buffer, uint32_t length)
{
    uint32_t got = platform_read_at(file, data_offset, buffer, length);
    if (got != length)
        report_incomplete_input(length - got);
}

// The inflate adapters return an int count or -1; a count is a success only
// when it is exactly the promised size.
bool is_expected_size(int64_t produced, uint32_t size)
{
    return produced >= 0 && static_cast<uint32_t>(produced) == size;
}

// LZW has made the promised size, which it does now and then by chance for a
// short deflate stream, with wrong bytes. A zlib-wrapped stream cannot
// decode by chance: zlib checks the Adler-32 of the output at the stream's
// end. So when the data also decodes completely as zlib-wrapped deflate to
// exactly the size, those bytes are the entry's. Raw deflate carries no check
// and decodes some tiny LZW streams to the right size too, so a tie with it
// stays LZW. Either way decoder_index stays where it is.
//
// zlib is asked only about data that begins with a header it accepts, which
// few LZW streams do, so the extra attempt costs almost nothing. It decodes
// into a buffer of its own, which becomes the entry's when zlib agrees: the
// LZW bytes stay intact when it does not. zlib mostly fails at the first
// block of an LZW stream, before writing anything, so the pages of that
// buffer are seldom touched.
void settle_tie_with_zlib(uint32_t packed_size, uint32_t size)
{
    if (!has_zlib_header(packed_buffer, packed_size))
        return;
    if (size > tie_capacity)
        grow_buffer(&tie_buffer, &tie_capacity, size);
    if (!is_expected_size(inflate_zlib(packed_buffer, packed_size, tie_buffer, size), size))
        return;
    std::swap(unpacked_buffer, tie_buffer);
    std::swap(unpacked_capacity, tie_capacity);
}

// Decodes packed_buffer into unpacked_buffer by trial, moving decoder_index
// forward past every decoder that disagrees with the size. Does not return
// when the last decoder disagrees too.
void decode_by_trial(uint32_t packed_size, uint32_t size)
{
    int64_t produced = -1;
    if (settings.decoder_index == 0) {
        produced = lzw_decode(unpacked_buffer, size, packed_buffer, packed_size);
        if (is_expected_size(produced, size)) {
            settle_tie_with_zlib(packed_size, size);
            return;
        }
        settings.decoder_index = 1;
    }
    if (settings.decoder_index == 1) {
        produced = inflate_raw(packed_buffer, packed_size, unpacked_buffer, size);
        if (is_expected_size(produced, size))
            return;
        settings.decoder_index = 2;
    }
    produced = inflate_zlib(packed_buffer, packed_size, unpacked_buffer, size);
    if (is_expected_size(produced, size))
        return;
    printf("\nError: wrong compressed output size (%d instead of %d)\n",
           static_cast<int>(produced), static_cast<int>(size));
    exit(1);
}

} // namespace

void extract_entry(FILE* file, char* name, const EntryRecord& record)
{
    learn_archive_size(file);

    if (record.compressed) {
        require_archive_bytes(record.offset, record.packed_size);
        if (record.packed_size > packed_capacity)
            grow_buffer(&packed_buffer, &packed_capacity, record.packed_size);
        read_entry_data(file, record.offset, packed_buffer, record.packed_size);
        if (record.size > unpacked_capacity)
            grow_buffer(&unpacked_buffer, &unpacked_capacity, record.size);
        decode_by_trial(record.packed_size, record.size);
    } else {
        require_archive_bytes(record.offset, record.size);
        if (record.size > unpacked_capacity)
            grow_buffer(&unpacked_buffer, &unpacked_capacity, record.size);
        read_entry_data(file, record.offset, unpacked_buffer, record.size);
    }

    write_output_file(name, unpacked_buffer, record.size);
}
