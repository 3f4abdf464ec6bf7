// A large entry in pieces: its packed data read through the context's input
// buffer, one decoder (or the stored copy) run over it, and its output
// written into a temporary file. Used by prepare_entry.
#pragma once

#include <cstdint>

#include "archive/archive_reader.h"
#include "extract/extract_context.h"
#include "platform/platform.h"

// Where a large entry's output goes: a temporary file in the folder of its
// output path, or in the output folder when that folder does not exist yet
// or takes no new file. Once making or writing the file has failed, the
// error is kept and later output is dropped, so that the decoder trial can
// still run to its end and its outcome be shown before the write error.
// A test run's sink has no file and drops all output.
struct EntrySink {
    PlatformTempFile temp;
    int write_error = 0;   // the first error, 0 while all is well
    bool drops_all = false; // a test run's: no file, nothing kept
};

// Makes the sink's temporary file (see EntrySink); with no output path, makes
// a sink that drops all output instead.
void sink_open(EntrySink* sink, const char* output_path);

// Gives up the temporary file and any error: an attempt that failed.
void sink_discard(EntrySink* sink);

// Makes the input and output buffers and the LZW stream of a context on its
// first large entry. False when out of memory (errno set).
bool make_stream_buffers(ExtractContext* context);

// The result of reading an entry's data in pieces: every byte asked for, or
// a short read, after which the run reports the bytes the archive lacks.
struct PieceReading {
    uint32_t missing_bytes = 0; // non-zero after a short read
};

// Each runs one decoder over the packed data of `record` into the sink and
// returns what the whole-buffer decoder would return for the same data: the
// LZW count, or the inflate count when the deflate stream ended within the
// data and the entry's size, else -1. After a short read the result is -1
// and `reading` says how many bytes were missing.
int64_t stream_lzw(ExtractContext* context, const ArchiveSource& source,
                   const EntryRecord& record, EntrySink* sink, PieceReading* reading);
int64_t stream_inflate(ExtractContext* context, InflateStream* inflater,
                       const ArchiveSource& source, const EntryRecord& record, EntrySink* sink,
                       PieceReading* reading);

// Copies the data of a stored entry into the sink, inside the system where it
// can; for a sink that drops all output, reads it through the context's input
// buffer all the same. A short read sets `reading`.
void stream_stored(ExtractContext* context, const ArchiveSource& source,
                   const EntryRecord& record, EntrySink* sink, PieceReading* reading);
