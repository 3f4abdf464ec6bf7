// Extraction of one entry in two stages.
//
// prepare_entry reads the entry's data and runs the decoder trial, leaving
// the content in memory (small entries) or in a temporary file (large
// ones). It never prints, never asks and never ends the process: it says
// what happened, and it touches nothing but its context and, for a large
// entry, a temporary file no name shows. It may run on any thread, each
// with its own context, for entries ahead of the one being written.
//
// commit_prepared_entry then does, in table order on the thread that owns
// the run settings, what the run shows: any message the trial left, the
// overwrite question, the folders and the file, or the error that ends the
// run, each exactly where a run that decodes and writes one entry after the
// other shows it.
//
// A context that discards content (a test run) prepares entries the same
// way, trial and reads and all, and keeps nothing of what they unpack to;
// their commit shows the trial's outcome and writes nothing.
#pragma once

#include <cstdint>

#include "archive/archive_reader.h"
#include "extract/early_end.h"
#include "extract/extract_context.h"
#include "output/output_file.h"
#include "platform/platform.h"

enum class PrepareStatus {
    ready,            // the content is complete
    write_failed,     // decoded, but its bytes could not be kept (error_number):
                      // reported after the overwrite question and the folders
    incomplete_input, // the data runs past the end of the archive (missing_bytes)
    wrong_size,       // no decoder produced the size (produced, the last one's count)
    system_error,     // no memory for the entry (error_number), before the question
};

struct PreparedEntry {
    PrepareStatus status = PrepareStatus::ready;

    // The decoder trial: the index it started from (0 LZW, 1 raw deflate,
    // 2 zlib-wrapped deflate) and the one it ended at, which the run keeps
    // for later entries. A stored entry ends where it started. A trial that
    // started anywhere from start_decoder_index to decoder_index would have
    // ended the same way.
    int start_decoder_index = 0;
    int decoder_index = 0;
    // "zlib initialization error" lines the trial owes, printed before
    // anything else of the entry (a zlib stream that could not be made).
    int zlib_init_failures = 0;

    uint32_t size = 0;            // the record's size
    int64_t produced = -1;        // wrong_size: the count shown, -1 when the
                                  // zlib-wrapped stream did not end
    uint32_t missing_bytes = 0;   // incomplete_input
    int error_number = 0;         // write_failed, system_error

    // The content, when ready: the bytes in memory (in the context's buffer,
    // valid until the context prepares its next entry) or a temporary file
    // of `size` bytes (temp.fd >= 0), which the commit places or discards.
    const uint8_t* data = nullptr;
    PlatformTempFile temp;
    // Prepared by a context that discards content: ready means that every
    // byte was unpacked, and there is nothing to write.
    bool discarded = false;
};

// Whether the entry of `record` goes through a temporary file in pieces
// rather than whole through memory, under a context's in_memory_limit.
bool is_decoded_in_pieces(const EntryRecord& record, uint32_t in_memory_limit);

// Prepares the entry of `record`, whose file will be `output_path` (the name
// as rewrite_output_name leaves it from its start offset: the temporary file
// of a large entry goes into its folder, or into the output folder while
// that folder does not exist yet), starting the trial at `decoder_index`.
void prepare_entry(ExtractContext* context, const ArchiveSource& source,
                   const EntryRecord& record, int decoder_index, const char* output_path,
                   PreparedEntry* prepared);

// Shows and writes a prepared entry at `output_path` as described above, and
// moves settings.decoder_index to where its trial ended. Returns none once
// the file is written (or, for a discarded entry, once it was unpacked);
// otherwise what ends the run there (an error, a refusal at the question, a
// closed pipe), with nothing more of the entry done. Gives up the entry's
// temporary file on every path.
EarlyEnd commit_prepared_entry(PreparedEntry* prepared, char* output_path);

// write_output (output_file.h) with the run's answers to the overwrite
// question, kept in the run settings; a refusal is noted there too
// (settings.overwrite_refused). Returns none once the file is written,
// otherwise what ends the run.
EarlyEnd write_run_output(char* path, OutputContent* content);

// What the file of a prepared entry that is ready (or whose bytes could not
// be kept) is to hold: its bytes, its temporary file, or the write error.
OutputContent prepared_content(PreparedEntry* prepared);

// Gives up a prepared entry that will not be committed (its temporary file).
void discard_prepared_entry(PreparedEntry* prepared);
