// The decoder trial: which decoder unpacks a compressed entry.
//
// The archive does not say how a compressed entry was packed, only that it
// was. A decoder is accepted when it produces exactly the size the entry
// record promises; the decoders are tried in a fixed order (LZW, raw
// deflate, zlib-wrapped deflate) from the index the archive has reached so
// far, and that index only moves forward, so an archive pays for failed
// trials at most twice.
//
// One tie is settled otherwise: LZW makes the promised size now and then by
// chance for a short deflate stream, with wrong bytes, while a zlib-wrapped
// stream cannot decode by chance (zlib checks the Adler-32 of its output at
// the stream's end). So when LZW wins and the data also decodes completely
// as zlib-wrapped deflate to exactly the size, those are the entry's bytes,
// and the index stays where it is. Raw deflate carries no check, so a tie
// with it stays LZW.
//
// Everything that asks which decoder unpacks an entry asks here: the
// extraction and the test run, the library's reader (veq.h), and the packer,
// which must write archives that this trial reads back as they were meant.
// How each of them runs a decoder (in memory, in pieces, compared with a
// file) is its own; the order, the acceptance and the tie are this file's.
#pragma once

#include <cstdint>

#include "archive/archive_reader.h"

// Decoder indexes, in the order of the trial.
constexpr int lzw_decoder = 0;
constexpr int raw_decoder = 1;
constexpr int zlib_decoder = 2;
constexpr int decoder_count = 3;

// The decoders' names in messages: "LZW", "raw deflate", "zlib-wrapped
// deflate".
inline const char* decoder_name(int decoder_index)
{
    static const char* const names[decoder_count] = {"LZW", "raw deflate",
                                                     "zlib-wrapped deflate"};
    return decoder_index >= 0 && decoder_index < decoder_count ? names[decoder_index] : "none";
}

// Whether an entry goes through the trial at all: only the compressed
// entries an extraction unpacks, with the -f pattern (nullptr for none).
// Marked entries, entries the walk skips or -f leaves out, and stored
// entries neither decode nor move the index.
inline bool entry_enters_trial(const TableEntry& entry, const char* name_pattern)
{
    return entry_is_listed(entry, name_pattern) && entry.marker == 0 &&
           entry.record.compressed != 0;
}

struct TrialOutcome {
    bool stopped = false;     // an attempt could not run to its end (a short
                              // read, no memory): nothing else is settled
    bool decoded = false;     // a decoder produced the size
    bool zlib_took_tie = false; // LZW won, and the zlib-wrapped result is the entry's
    int decoder_index = 0;    // where the index stands afterwards
    int64_t produced = -1;    // the last attempt's count (the wrong-size message's)
};

// Runs the trial from `start_index` for an entry of `size` bytes.
// `attempt(index, &produced)` runs decoder `index` and sets its count (or -1);
// it returns false when the attempt could not run, which stops the trial.
// `zlib_tie(&took)` is asked only when LZW has won: it sets `took` when the
// data decodes as zlib-wrapped deflate to the size (having kept those bytes
// as the entry's), and returns false like `attempt`.
template <typename Attempt, typename ZlibTie>
TrialOutcome run_decoder_trial(int start_index, uint32_t size, Attempt&& attempt,
                               ZlibTie&& zlib_tie)
{
    TrialOutcome outcome;
    int index = start_index;
    for (; index < decoder_count; ++index) {
        if (!attempt(index, &outcome.produced)) {
            outcome.stopped = true;
            return outcome;
        }
        if (outcome.produced == static_cast<int64_t>(size))
            break;
    }
    outcome.decoded = index < decoder_count;
    outcome.decoder_index = outcome.decoded ? index : decoder_count - 1;
    if (outcome.decoded && index == lzw_decoder && !zlib_tie(&outcome.zlib_took_tie))
        outcome.stopped = true;
    return outcome;
}
