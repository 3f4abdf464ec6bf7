// One large deflate stream decoded by several threads at once.
//
// The stream is cut into chunks of packed bytes. For each chunk but the
// first, a helper thread looks for where a block starts in it
// (block_start_search.h) and decodes from there with the 32 KiB before it
// unknown (span_inflate.h), up to the first block end in the next chunk.
// The calling thread goes through the chunks in order: it decodes the first
// itself, and takes a helper's chunk only when the decoding before it ended
// a block at exactly the bit where the helper started; then the markers are
// replaced from the window before it, and the chunk is what decoding from
// the stream's start gives there. Where the bits do not meet (the helper
// started at what only looked like a header, or at none, or could not
// decode), the calling thread decodes that chunk itself with the window it
// knows. So the output is the sequential decoding's, whatever the threads
// did.
//
// Only what is certain is decided here: a stream decoded to its end, that
// ends at exactly the capacity, within the data, with every code one zlib
// builds the same way. Anything else (a doubt, a read that fails, the
// output's bounds) leaves the answer to zlib after the bytes already handed
// on, which are bytes zlib gives at the same place.
//
// The helpers read through pieces.peek, which leaves no trace of a failed
// read, so that the reads zlib then makes are the reads it makes alone.
#pragma once

#include <cstdint>
#include <memory>

#include "codec/piece_driver.h"

// The helper threads a run lends to the decoding of its large entries,
// beyond its workers, started when the first such entry comes: they work on
// the chunks of every stream being decoded at the time, so that two large
// entries at once share all of them. Each chunk in flight holds a slot (its
// packed bytes, its 16-bit output and its bytes: about 2 MiB for the 512 KiB
// of output a chunk is cut for, under 4 MiB at most); a stream takes a fair
// part of the slots when it starts.
class InflateHelpers {
public:
    InflateHelpers(unsigned threads, unsigned slots);
    ~InflateHelpers(); // ends the threads
    InflateHelpers(const InflateHelpers&) = delete;
    InflateHelpers& operator=(const InflateHelpers&) = delete;

    struct Pool;
    Pool& pool() { return *pool_; }

private:
    std::unique_ptr<Pool> pool_;
};

// The most helpers a run lends, whatever its workers, and the slots they
// share: about 20 MiB, within the run's memory budget beside what its
// workers hold.
constexpr unsigned most_inflate_helpers = 6;
constexpr unsigned most_inflate_slots = 10;

// The packed bytes per chunk for a stream of `packed_length` bytes that
// inflates to `capacity`, or 0 when splitting it does not pay: a stream too
// small, data that barely compresses (stored blocks, which the helpers do
// not look for, and which decode at the speed of a copy anyway), or data
// that compresses well (long matches, which one thread decodes fast).
uint32_t parallel_chunk_bytes(uint32_t capacity, uint64_t packed_length);

struct ParallelOutcome {
    bool decided = false;   // produced is the answer
    int64_t produced = -1;
    uint64_t handed_on = 0; // otherwise zlib decides after this many bytes
};

// Inflates the raw deflate (`zlib_wrapped` false) or zlib-wrapped stream of
// `pieces` into at most `capacity` bytes, handing the output on in order,
// with the threads of `helpers` besides the caller's, on chunks of
// `chunk_bytes` packed bytes. Reads only through pieces.peek (which must
// be set and may be called from any thread).
ParallelOutcome parallel_inflate_pieces(bool zlib_wrapped, uint32_t capacity,
                                        const PackedPieces& pieces, uint32_t chunk_bytes,
                                        InflateHelpers& helpers);
