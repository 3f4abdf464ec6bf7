// Extraction of one entry in two stages (see prepare_entry.h).
//
// A compressed entry's decoder is found by the trial of decoder_trial.h;
// this file runs its decoders over the entry's data.
//
// A small entry is read whole into one buffer and decoded into another, as
// one write can then put it on disk. A large one would need memory for both
// whole, so it is decoded in pieces into a temporary file instead, each
// decoder's attempt reading the packed data afresh; a failed attempt's file
// is discarded before the next decoder starts, and nothing of an entry the
// trial rejects is left anywhere.
#include "extract/prepare_entry.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "archive/decoder_trial.h"
#include "codec/inflate_adapters.h"
#include "codec/lzw.h"
#include "extract/entry_streaming.h"
#include "extract/run_settings.h"

namespace {

// One entry on its way through prepare_entry.
struct Preparation {
    ExtractContext* context;
    const ArchiveSource& source;
    const EntryRecord& record;
    const char* output_path; // nullptr when the context discards content
    PreparedEntry* prepared;
    bool in_pieces;   // decoded in pieces into a temporary file
    EntrySink sink;   // in pieces: the current attempt's output
    PieceReading reading;
};

// Sizes in the entry record are claims. Before a buffer grows for bytes that
// will be read from the archive, make sure the archive holds them, so that a
// tiny archive claiming a 4 GiB entry allocates nothing. The missing count is
// exactly the one a short read would give.
bool archive_holds(const ArchiveSource& source, uint32_t data_offset, uint32_t length,
                   PreparedEntry* prepared)
{
    uint64_t available = source.size > data_offset ? source.size - data_offset : 0;
    if (length <= available)
        return true;
    prepared->status = PrepareStatus::incomplete_input;
    prepared->missing_bytes = length - static_cast<uint32_t>(available);
    return false;
}

// Grows a context buffer to exactly `needed` bytes when it is smaller; its
// old contents need not survive, so it is freed first and the allocator
// never holds both. False (errno set) when out of memory.
bool ensure_capacity(uint8_t** buffer, uint32_t* capacity, uint32_t needed)
{
    if (needed <= *capacity)
        return true;
    free(*buffer);
    *buffer = static_cast<uint8_t*>(platform_allocate_buffer(needed));
    *capacity = *buffer == nullptr ? 0 : needed;
    if (*buffer == nullptr)
        errno = ENOMEM;
    return *buffer != nullptr;
}

bool fail_with_errno(PreparedEntry* prepared)
{
    prepared->status = PrepareStatus::system_error;
    prepared->error_number = errno;
    return false;
}

// Reads the `length` bytes of entry data at the record's offset into a
// context buffer grown for them. False with the entry's status set when the
// archive lacks them (checked before the buffer grows), memory runs out or
// the read comes up short.
bool read_whole(const Preparation& job, uint8_t** buffer, uint32_t* capacity, uint32_t length)
{
    uint32_t data_offset = job.record.offset;
    if (!archive_holds(job.source, data_offset, length, job.prepared))
        return false;
    if (!ensure_capacity(buffer, capacity, length))
        return fail_with_errno(job.prepared);
    uint32_t got = platform_read_at(job.source.file, data_offset, *buffer, length);
    if (got == length)
        return true;
    job.prepared->status = PrepareStatus::incomplete_input;
    job.prepared->missing_bytes = length - got;
    return false;
}

// The zlib stream of a deflate decoder, made on first use; the trial owes
// the message once when zlib refuses to make it.
InflateStream* ready_inflater(Preparation& job, int decoder_index)
{
    InflateStream* inflater = decoder_index == raw_decoder ? &job.context->raw_inflater
                                                 : &job.context->zlib_inflater;
    InflateReady ready = inflate_stream_ready(inflater);
    if (ready == InflateReady::refused_now)
        ++job.prepared->zlib_init_failures;
    return ready == InflateReady::ready ? inflater : nullptr;
}

// Runs one decoder over the entry and returns its count (or -1), as the
// whole-buffer decoders define it. In pieces, the attempt's output is in the
// sink afterwards; a short read leaves the reading's missing count set.
int64_t run_decoder(Preparation& job, int decoder_index)
{
    ExtractContext* context = job.context;
    const EntryRecord& record = job.record;
    if (!job.in_pieces) {
        if (decoder_index == lzw_decoder) {
            // Like lzw_decode without memory for its dictionary: nothing.
            DictEntry* dictionary = context_lzw_dictionary(context);
            if (dictionary == nullptr)
                return 0;
            return lzw_decode_with(dictionary, context->unpacked_buffer, record.size,
                                   context->packed_buffer, record.packed_size);
        }
        InflateStream* inflater = ready_inflater(job, decoder_index);
        if (inflater == nullptr)
            return -1;
        return inflate_stream_whole(inflater, context->packed_buffer, record.packed_size,
                                    context->unpacked_buffer, record.size);
    }
    sink_discard(&job.sink);
    sink_open(&job.sink, job.output_path);
    if (decoder_index == lzw_decoder)
        return stream_lzw(context, job.source, record, &job.sink, &job.reading);
    InflateStream* inflater = ready_inflater(job, decoder_index);
    if (inflater == nullptr)
        return -1;
    return stream_inflate(context, inflater, job.source, record, &job.sink, &job.reading);
}

bool stop_at_short_read(Preparation& job)
{
    if (job.reading.missing_bytes == 0)
        return false;
    job.prepared->status = PrepareStatus::incomplete_input;
    job.prepared->missing_bytes = job.reading.missing_bytes;
    return true;
}

// LZW has made the promised size; the trial asks whether the data is also a
// complete zlib-wrapped stream of that size (decoder_trial.h says why).
// zlib is asked only about data that begins with a header it accepts, which
// few LZW streams do. It decodes into a buffer (or a temporary file) of its
// own, which becomes the entry's when zlib agrees: the LZW bytes stay intact
// when it does not. False after a short read or without memory.
bool settle_tie_with_zlib(Preparation& job, bool* took)
{
    ExtractContext* context = job.context;
    const EntryRecord& record = job.record;
    uint8_t header[2];
    const uint8_t* start = context->packed_buffer;
    if (job.in_pieces) {
        uint32_t header_length = std::min<uint32_t>(record.packed_size, sizeof header);
        uint32_t got = platform_read_at(job.source.file, record.offset, header, header_length);
        if (got != header_length) {
            job.reading.missing_bytes = record.packed_size - got;
            return !stop_at_short_read(job);
        }
        start = header;
    }
    if (!has_zlib_header(start, record.packed_size))
        return true;
    InflateStream* inflater = ready_inflater(job, zlib_decoder);
    if (inflater == nullptr)
        return true;
    if (!job.in_pieces) {
        if (!ensure_capacity(&context->tie_buffer, &context->tie_capacity, record.size))
            return fail_with_errno(job.prepared);
        int64_t produced = inflate_stream_whole(inflater, context->packed_buffer,
                                                record.packed_size, context->tie_buffer,
                                                record.size);
        *took = produced == static_cast<int64_t>(record.size);
        if (*took) {
            std::swap(context->unpacked_buffer, context->tie_buffer);
            std::swap(context->unpacked_capacity, context->tie_capacity);
        }
        return true;
    }
    EntrySink tie_sink;
    sink_open(&tie_sink, job.output_path);
    int64_t produced = stream_inflate(context, inflater, job.source, record, &tie_sink,
                                      &job.reading);
    *took = produced == static_cast<int64_t>(record.size);
    if (*took)
        std::swap(job.sink, tie_sink);
    sink_discard(&tie_sink);
    return !stop_at_short_read(job);
}

// Runs the trial from the start index on. False when no decoder produces
// the size (the wrong-size status), a read came up short or memory ran out.
bool decode_by_trial(Preparation& job)
{
    PreparedEntry* prepared = job.prepared;
    auto attempt = [&job](int index, int64_t* produced) {
        *produced = run_decoder(job, index);
        return !stop_at_short_read(job);
    };
    auto zlib_tie = [&job](bool* took) { return settle_tie_with_zlib(job, took); };
    TrialOutcome outcome = run_decoder_trial(prepared->start_decoder_index, job.record.size,
                                             attempt, zlib_tie);
    prepared->decoder_index = outcome.stopped ? prepared->start_decoder_index
                                              : outcome.decoder_index;
    if (outcome.stopped)
        return false;
    if (outcome.decoded)
        return true;
    prepared->status = PrepareStatus::wrong_size;
    prepared->produced = outcome.produced;
    return false;
}

// The whole-entry path: both buffers, one read, the trial in memory.
bool prepare_in_memory(Preparation& job)
{
    ExtractContext* context = job.context;
    const EntryRecord& record = job.record;
    if (record.compressed) {
        if (!read_whole(job, &context->packed_buffer, &context->packed_capacity,
                        record.packed_size))
            return false;
        if (!ensure_capacity(&context->unpacked_buffer, &context->unpacked_capacity,
                             record.size))
            return fail_with_errno(job.prepared);
        if (!decode_by_trial(job))
            return false;
    } else if (!read_whole(job, &context->unpacked_buffer, &context->unpacked_capacity,
                           record.size)) {
        return false;
    }
    if (!context->discards_content)
        job.prepared->data = context->unpacked_buffer;
    return true;
}

// The path in pieces: the trial (or the stored copy) into a temporary file.
bool prepare_in_pieces(Preparation& job)
{
    const EntryRecord& record = job.record;
    uint32_t stored_length = record.compressed ? record.packed_size : record.size;
    if (!archive_holds(job.source, record.offset, stored_length, job.prepared))
        return false;
    if (!make_stream_buffers(job.context))
        return fail_with_errno(job.prepared);
    if (record.compressed) {
        if (!decode_by_trial(job))
            return false;
    } else {
        sink_open(&job.sink, job.output_path);
        stream_stored(job.context, job.source, record, &job.sink, &job.reading);
        if (stop_at_short_read(job))
            return false;
    }
    if (job.sink.write_error != 0) {
        job.prepared->status = PrepareStatus::write_failed;
        job.prepared->error_number = job.sink.write_error;
        return false;
    }
    job.prepared->temp = std::move(job.sink.temp);
    return true;
}

} // namespace

void prepare_entry(ExtractContext* context, const ArchiveSource& source,
                   const EntryRecord& record, int decoder_index, const char* output_path,
                   PreparedEntry* prepared)
{
    *prepared = PreparedEntry();
    prepared->start_decoder_index = decoder_index;
    prepared->decoder_index = decoder_index;
    prepared->size = record.size;
    prepared->discarded = context->discards_content;
    // Without an output path the sinks of large entries drop what they get.
    if (context->discards_content)
        output_path = nullptr;
    Preparation job{context, source, record, output_path, prepared,
                    is_decoded_in_pieces(record, context->in_memory_limit), EntrySink(),
                    PieceReading()};
    bool ready = job.in_pieces ? prepare_in_pieces(job) : prepare_in_memory(job);
    // Whatever went wrong, the temporary file of the last attempt goes now.
    sink_discard(&job.sink);
    if (ready)
        prepared->status = PrepareStatus::ready;
}

bool is_decoded_in_pieces(const EntryRecord& record, uint32_t in_memory_limit)
{
    uint32_t largest = record.compressed ? std::max(record.size, record.packed_size) : record.size;
    return largest > in_memory_limit;
}

void discard_prepared_entry(PreparedEntry* prepared)
{
    (void)platform_temp_discard(&prepared->temp);
}

EarlyEnd commit_prepared_entry(PreparedEntry* prepared, char* output_path)
{
    // A closed pipe on standard output ends the run at the text, before
    // anything of the entry is written.
    for (int message = 0; message < prepared->zlib_init_failures; ++message) {
        if (EarlyEnd end = end_after_output(puts("\nError: zlib initialization error"))) {
            discard_prepared_entry(prepared);
            return end;
        }
    }
    settings.decoder_index = prepared->decoder_index;

    switch (prepared->status) {
    case PrepareStatus::incomplete_input:
        return incomplete_input_end(prepared->missing_bytes);
    case PrepareStatus::system_error:
        return system_error_end(prepared->error_number);
    case PrepareStatus::wrong_size:
        return wrong_size_end(prepared->produced, prepared->size);
    case PrepareStatus::write_failed:
    case PrepareStatus::ready:
        break;
    }
    if (prepared->discarded)
        return EarlyEnd();

    OutputContent content = prepared_content(prepared);
    return write_run_output(output_path, &content);
}

EarlyEnd write_run_output(char* path, OutputContent* content)
{
    OverwriteAnswers answers;
    answers.overwrite_all = settings.overwrite_all != 0;
    answers.discard_typed_ahead = settings.discard_typed_ahead != 0;
    OutputResult result = write_output(path, content, &answers);
    settings.overwrite_all = answers.overwrite_all ? 1 : 0;
    settings.discard_typed_ahead = answers.discard_typed_ahead ? 1 : 0;
    switch (result.kind) {
    case OutputResult::written:
        break;
    case OutputResult::refused:
        settings.overwrite_refused = 1;
        return refused_end();
    case OutputResult::failed:
        return system_error_end(result.error_number);
    case OutputResult::output_broken:
        return output_broken_end();
    }
    return EarlyEnd();
}

OutputContent prepared_content(PreparedEntry* prepared)
{
    OutputContent content;
    if (prepared->status == PrepareStatus::write_failed) {
        content.failed_errno = prepared->error_number;
    } else if (prepared->temp.fd >= 0) {
        content.temp = &prepared->temp;
        content.temp_length = prepared->size;
    } else {
        content.data = prepared->data;
        content.length = prepared->size;
    }
    return content;
}
