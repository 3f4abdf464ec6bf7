// Extraction of one entry, in two steps: prepare_entry reads the entry's
// bytes and unpacks them by trial, on whichever thread runs it, and reports
// what happened without printing anything or ending the run; the table walk
// then reports or writes that result when the entry's turn comes
// (extraction_engine.h).
#pragma once

#include <cstdint>
#include <cstdio>

#include "archive/archive_reader.h"

// A byte buffer for entry data, grown on demand and reused entry after entry.
struct EntryBuffer {
    uint8_t* data = nullptr;
    uint32_t capacity = 0;

    EntryBuffer() = default;
    EntryBuffer(const EntryBuffer&) = delete;
    EntryBuffer& operator=(const EntryBuffer&) = delete;
    ~EntryBuffer() { release(); }

    // Makes room for `needed` bytes; old contents are not kept. False with
    // errno set when the allocation fails (the buffer is then empty).
    bool reserve(uint32_t needed);
    void release();
    // Exchanges the contents of two buffers.
    void swap(EntryBuffer& other);
};

// The buffers of one thread that prepares entries. Large entries grow them;
// they are kept for the next entry.
struct PrepareContext {
    EntryBuffer packed;
    EntryBuffer unpacked; // holds the entry's bytes after a successful prepare
};

enum class PrepareStatus {
    decoded,          // `size` bytes are in the context's unpacked buffer
    incomplete_input, // the archive ends before the entry's data
    wrong_size,       // no decoder from the start index produced the size
    system_error,     // a buffer could not grow, or the archive's size is unknown
};

struct PreparedEntry {
    PrepareStatus status = PrepareStatus::decoded;
    uint32_t missing_bytes = 0; // incomplete_input
    int last_result = -1;       // wrong_size: the last decoder's count, or -1
    int system_error = 0;       // system_error: errno
    int decoder_index = 0;      // where the trial ended: the first decoder that
                                // produced the size (the start index for stored
                                // entries)
    unsigned refused_streams = 0; // inflate streams zlib refused to set up
                                  // while preparing (inflate_adapters.h)
};

// Reads the entry at record.offset from `archive` (without moving its stream
// position, so any thread may call this) and unpacks a compressed entry by
// trial from decoder `start_index` on. `archive_size` guards the sizes,
// which are claims: nothing is allocated for data the archive does not hold.
PreparedEntry prepare_entry(PrepareContext* context, FILE* archive, int64_t archive_size,
                            const EntryRecord& record, int start_index);

// Prints what a failed prepare means, exactly as the run reports it (the
// zlib initialisation message is the caller's), and exits with status 1.
[[noreturn]] void report_prepare_failure(const PreparedEntry& prepared, const EntryRecord& record);
