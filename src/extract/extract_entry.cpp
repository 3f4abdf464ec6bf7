// Extraction of one entry: read, decode by trial (see extract_entry.h).
//
// The archive does not say how a compressed entry was packed, only that it
// was. The method is found by trial: a decoder is accepted when it produces
// exactly the size the entry record promises. The decoders are tried in a
// fixed order (LZW, raw deflate, zlib-wrapped deflate), and the position
// reached in that order holds for the rest of the run, so an archive pays for
// failed trials at most twice. Which position a run has reached is the
// walk's to keep (settings.decoder_index); a prepare only starts where it is
// told and says where it ended.
#include "extract/extract_entry.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "cli/checked_io.h"
#include "codec/inflate_adapters.h"
#include "codec/lzw.h"
#include "platform/platform.h"

bool EntryBuffer::reserve(uint32_t needed)
{
    if (needed <= capacity)
        return true;
    // The old contents need not survive, so free first: the allocator never
    // has to hold the old and the new block at once.
    release();
    data = static_cast<uint8_t*>(platform_allocate_buffer(needed));
    if (data == nullptr) {
        if (errno == 0)
            errno = ENOMEM;
        return false;
    }
    capacity = needed;
    return true;
}

void EntryBuffer::release()
{
    free(data);
    data = nullptr;
    capacity = 0;
}

void EntryBuffer::swap(EntryBuffer& other)
{
    std::swap(data, other.data);
    std::swap(capacity, other.capacity);
}

namespace {

// Sizes in the entry record are claims. Before a buffer grows for bytes that
// will be read from the archive, make sure the archive holds them, so that a
// tiny archive claiming a 4 GiB entry allocates nothing. The missing count is
// exactly the one the short read would give.
bool archive_holds(int64_t archive_size, uint32_t data_offset, uint32_t length,
                   PreparedEntry* prepared)
{
    uint64_t available = 0;
    if (static_cast<uint64_t>(archive_size) > data_offset)
        available = static_cast<uint64_t>(archive_size) - data_offset;
    if (length <= available)
        return true;
    prepared->status = PrepareStatus::incomplete_input;
    prepared->missing_bytes = length - static_cast<uint32_t>(available);
    return false;
}

bool reserve_or_fail(EntryBuffer* buffer, uint32_t needed, PreparedEntry* prepared)
{
    if (buffer->reserve(needed))
        return true;
    prepared->status = PrepareStatus::system_error;
    prepared->system_error = errno;
    return false;
}

// Reads `length` bytes of entry data at `data_offset`. The data is read
// without moving the archive's stream position, so the table walk goes on
// from where it was without a seek back, and its buffered table bytes stay
// valid.
bool read_entry_data(FILE* archive, uint32_t data_offset, uint8_t* buffer, uint32_t length,
                     PreparedEntry* prepared)
{
    uint32_t got = platform_read_at(archive, data_offset, buffer, length);
    if (got == length)
        return true;
    prepared->status = PrepareStatus::incomplete_input;
    prepared->missing_bytes = length - got;
    return false;
}

// The inflate adapters return an int count or -1; a count is a success only
// when it is exactly the promised size.
bool is_expected_size(int64_t produced, uint32_t size)
{
    return produced >= 0 && static_cast<uint32_t>(produced) == size;
}

// Decodes the packed buffer into the unpacked one by trial from
// prepared->decoder_index on, moving it past every decoder that disagrees
// with the size. The last decoder tried is always the zlib-wrapped one, so a
// failed trial reports the same count from whatever index it started.
void decode_by_trial(PrepareContext* context, uint32_t packed_size, uint32_t size,
                     PreparedEntry* prepared)
{
    const uint8_t* packed = context->packed.data;
    uint8_t* unpacked = context->unpacked.data;
    int64_t produced = -1;
    if (prepared->decoder_index == 0) {
        produced = lzw_decode(unpacked, size, packed, packed_size);
        if (is_expected_size(produced, size))
            return;
        prepared->decoder_index = 1;
    }
    if (prepared->decoder_index == 1) {
        produced = inflate_raw(packed, packed_size, unpacked, size);
        if (is_expected_size(produced, size))
            return;
        prepared->decoder_index = 2;
    }
    produced = inflate_zlib(packed, packed_size, unpacked, size);
    if (is_expected_size(produced, size))
        return;
    prepared->status = PrepareStatus::wrong_size;
    prepared->last_result = static_cast<int>(produced);
}

} // namespace

PreparedEntry prepare_entry(PrepareContext* context, FILE* archive, int64_t archive_size,
                            const EntryRecord& record, int start_index)
{
    PreparedEntry prepared;
    prepared.decoder_index = start_index;
    if (record.compressed) {
        if (archive_holds(archive_size, record.offset, record.packed_size, &prepared) &&
            reserve_or_fail(&context->packed, record.packed_size, &prepared) &&
            read_entry_data(archive, record.offset, context->packed.data, record.packed_size,
                            &prepared) &&
            reserve_or_fail(&context->unpacked, record.size, &prepared))
            decode_by_trial(context, record.packed_size, record.size, &prepared);
        prepared.refused_streams = inflate_take_refusals();
    } else if (archive_holds(archive_size, record.offset, record.size, &prepared) &&
               reserve_or_fail(&context->unpacked, record.size, &prepared)) {
        read_entry_data(archive, record.offset, context->unpacked.data, record.size, &prepared);
    }
    return prepared;
}

void report_prepare_failure(const PreparedEntry& prepared, const EntryRecord& record)
{
    switch (prepared.status) {
    case PrepareStatus::incomplete_input:
        report_incomplete_input(prepared.missing_bytes);
    case PrepareStatus::wrong_size:
        printf("\nError: wrong compressed output size (%d instead of %d)\n",
               prepared.last_result, static_cast<int>(record.size));
        exit(1);
    case PrepareStatus::system_error:
    case PrepareStatus::decoded:
        break;
    }
    errno = prepared.system_error;
    fatal_error();
}
