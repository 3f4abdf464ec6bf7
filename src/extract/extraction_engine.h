// The extraction engine: the table walk's loop, with workers that unpack
// entries, and write their files, ahead of it.
//
// The walk reads the table ahead of the entry it reports, hands every entry
// to be written to a pool of workers (ordered_pipeline.h) and takes the
// results back strictly in table order. All that the order of the entries
// decides is decided by the walk, at the entry's turn, exactly as a run
// without workers decides it.
//
// The rule that makes the output independent of the number of workers:
//
//   A worker computes only what depends on the entry alone (its bytes, read
//   and unpacked from a decoder index no later than the one the entry's turn
//   will have) and may create a new file only where no earlier entry still
//   to come can meet it and nothing is in the way, along real folders it
//   reaches without following a link; where a step could change what the
//   walk sees at any entry's turn, it leaves the entry to the walk, and the
//   walk takes back first what could. Everything that depends
//   on what came before (the listing line, every text and the run's end, the
//   decoder the run has reached, the overwrite question, an existing file,
//   a folder or a file of an earlier entry in the way) is decided by the
//   walk at the entry's turn, after every earlier entry is finished, with
//   the output tree as the run without workers would have it then. A worker
//   never prints, never reads standard input and never ends the process; it
//   hands back what it found, and the walk reports it in its turn.
//
// What a worker made ahead is the run's only once the walk reaches its entry
// (write_ahead.h): when the run ends before that, it is taken back. So
// whatever ends the run at entry k (an error, a refused question, a closed
// pipe on standard output) leaves the entries before k complete and nothing
// of the entries after it. The workers stop at their next piece and are
// joined before that take-back, so nothing is made after it. Only then is
// the end handed up to the front end, as a value (early_end.h): nothing
// here prints it or ends the process.
//
// Thread-safe pieces, one rule each:
//   - The run settings are written only by the front end and by the walk;
//     workers read none of them. A worker's start index comes from a copy the
//     walk publishes after each entry (only ever growing, so never later than
//     the entry's own turn).
//   - The inflate streams (zlib's and the strict decoder's tables) and the
//     LZW dictionaries are per context, so per worker (extract_context.h);
//     the strict decoder's fixed tables are made once, on first use, and
//     only read after that (strict_inflate.cpp).
//   - Entry buffers are per worker, and so is the open folder of its last
//     file, which the ledger keeps for it (write_ahead.cpp); the walk has a
//     context of its own for the entries it unpacks or writes itself.
//   - An entry's job is written by one worker and read by the walk only
//     after the pipeline's lock has handed it over (ordered_pipeline.cpp).
//   - Files and folders made ahead are made under the shared side of one
//     gate and recorded before it is let go; the walk writes in order under
//     its exclusive side (write_ahead.h).
//   - Standard input and output belong to the walk.
#pragma once

#include <cstdio>

#include "archive/archive_reader.h"
#include "extract/early_end.h"
#include "output/worker_count.h"

// Lists and extracts every entry of the table from the current position on,
// as walk_entry_table promises, with settings.worker_count workers (the
// default when 0). With one worker, and when only listing, no thread is
// started and every entry is read, listed and written before the next. A
// test run (settings.test_only) goes the same way with every entry decoded
// into nothing: no file, folder or temporary file is made, and no question
// asked; it ends, in the entry's turn, where an extraction into an empty
// folder could not write the entry's file (test_run_tree.h). Returns none
// after the last entry, or what ended the run at an entry's turn, once the
// workers are joined and what they made ahead is taken back.
EarlyEnd run_extraction(FILE* archive, const ArchiveLayout& layout);
