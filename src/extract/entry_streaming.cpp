// A large entry in pieces (see entry_streaming.h).
//
// Memory stays the same whatever the entry's size: one piece of packed data,
// one piece of inflated output (or the LZW decoder's window) and the zlib
// streams. The decoders see the same bytes they would see whole and give the
// same counts (codec/lzw_stream.h, codec/inflate_stream.h); the output goes
// into the temporary file as it comes.
#include "extract/entry_streaming.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "codec/piece_driver.h"
#include "output/output_path.h"

namespace {

void sink_write(EntrySink* sink, const uint8_t* data, uint32_t length)
{
    if (sink->write_error != 0 || length == 0 || sink->drops_all)
        return;
    if (!platform_write_all(sink->temp.fd, data, length))
        sink->write_error = errno;
}

// Reads the next piece of packed data, `length` bytes from `data_position`
// within the entry, into `buffer`. False after a short read, with the bytes
// the entry lacks from there on in `reading`, and when the run has asked the
// context to stop (the entry is never shown then).
bool read_piece(const ExtractContext* context, const ArchiveSource& source,
                const EntryRecord& record, uint64_t data_position, uint8_t* buffer,
                uint32_t length, PieceReading* reading)
{
    bool stopped = context->stop != nullptr && context->stop->load(std::memory_order_relaxed);
    uint32_t got = stopped ? 0
                           : platform_read_at(source.file, record.offset + data_position,
                                              buffer, length);
    if (got == length)
        return true;
    reading->missing_bytes = static_cast<uint32_t>(record.packed_size - data_position - got);
    return false;
}

// One entry's packed data read from the archive, its output going to a sink.
struct EntryPieces {
    const ExtractContext* context;
    const ArchiveSource* source;
    const EntryRecord* record;
    EntrySink* sink;
    PieceReading* reading;
};

PackedPieces entry_pieces(EntryPieces* entry)
{
    auto read = [](void* data, uint64_t position, uint8_t* buffer, uint32_t length) {
        auto* e = static_cast<EntryPieces*>(data);
        return read_piece(e->context, *e->source, *e->record, position, buffer, length,
                          e->reading);
    };
    auto take = [](void* data, const uint8_t* output, uint32_t length) {
        sink_write(static_cast<EntryPieces*>(data)->sink, output, length);
    };
    PackedPieces pieces{read,
                        take,
                        entry,
                        entry->record->packed_size,
                        entry->context->input_buffer,
                        entry->context->output_buffer,
                        stream_piece_size};
    // Threads that decode ahead read only data the archive holds, and
    // without a trace: a read that fails is then one the decoding of record
    // makes too, and reports.
    const EntryRecord& record = *entry->record;
    if (entry->context->inflate_helpers != nullptr &&
        record.offset <= entry->source->size &&
        record.packed_size <= entry->source->size - record.offset) {
        pieces.peek = [](void* data, uint64_t position, uint8_t* buffer, uint32_t length) {
            auto* e = static_cast<EntryPieces*>(data);
            const std::atomic<bool>* stop = e->context->stop;
            if (stop != nullptr && stop->load(std::memory_order_relaxed))
                return false;
            return platform_read_at(e->source->file, e->record->offset + position, buffer,
                                    length) == length;
        };
        pieces.helpers = entry->context->inflate_helpers;
    }
    return pieces;
}

// A stored entry read piece by piece for a sink that drops all output: the
// read is what the copy would do, and what can fail the same way.
void read_stored(ExtractContext* context, const ArchiveSource& source, const EntryRecord& record,
                 PieceReading* reading)
{
    for (uint64_t done = 0; done < record.size;) {
        uint32_t piece = static_cast<uint32_t>(
            std::min<uint64_t>(stream_piece_size, record.size - done));
        uint32_t got =
            platform_read_at(source.file, record.offset + done, context->input_buffer, piece);
        done += got;
        if (got != piece) {
            reading->missing_bytes = static_cast<uint32_t>(record.size - done);
            return;
        }
    }
}

} // namespace

void sink_open(EntrySink* sink, const char* output_path)
{
    sink->write_error = 0;
    sink->drops_all = output_path == nullptr;
    if (sink->drops_all)
        return;
    if (platform_temp_create(output_folder_of(output_path).c_str(), &sink->temp) == 0)
        return;
    if (platform_temp_create(".", &sink->temp) == 0)
        return;
    sink->write_error = errno;
}

void sink_discard(EntrySink* sink)
{
    (void)platform_temp_discard(&sink->temp);
    sink->write_error = 0;
}

bool make_stream_buffers(ExtractContext* context)
{
    if (context->input_buffer == nullptr)
        context->input_buffer = static_cast<uint8_t*>(malloc(stream_piece_size));
    if (context->output_buffer == nullptr)
        context->output_buffer = static_cast<uint8_t*>(malloc(stream_piece_size));
    if (context->input_buffer == nullptr || context->output_buffer == nullptr) {
        errno = ENOMEM;
        return false;
    }
    return true;
}

int64_t stream_lzw(ExtractContext* context, const ArchiveSource& source,
                   const EntryRecord& record, EntrySink* sink, PieceReading* reading)
{
    // Like lzw_decode, whose only allocation is its dictionary: without
    // memory for the decoder, nothing is decoded.
    if (!context->lzw_ready)
        context->lzw_ready = lzw_stream_init(&context->lzw);
    if (!context->lzw_ready)
        return 0;
    EntryPieces entry{context, &source, &record, sink, reading};
    return lzw_stream_decode_pieces(&context->lzw, record.size, entry_pieces(&entry));
}

int64_t stream_inflate(ExtractContext* context, InflateStream* inflater,
                       const ArchiveSource& source, const EntryRecord& record, EntrySink* sink,
                       PieceReading* reading)
{
    EntryPieces entry{context, &source, &record, sink, reading};
    return inflate_stream_decode_pieces(inflater, record.size, entry_pieces(&entry));
}

void stream_stored(ExtractContext* context, const ArchiveSource& source,
                   const EntryRecord& record, EntrySink* sink, PieceReading* reading)
{
    if (sink->write_error != 0)
        return;
    if (sink->drops_all) {
        read_stored(context, source, record, reading);
        return;
    }
    bool write_failed = false;
    uint64_t copied =
        platform_copy_range(source.fd, record.offset, sink->temp.fd, record.size, &write_failed);
    if (copied == record.size)
        return;
    if (write_failed)
        sink->write_error = errno;
    else
        reading->missing_bytes = static_cast<uint32_t>(record.size - copied);
}
