// The steps and checks of a -L round trip, shared by the random test and
// the table of small cases: take an original apart with unveq, rebuild it
// with veqpack -L, and judge the rebuild by what unveq reads from it and by
// its table against the original's.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "pack_tree.h"
#include "run_tool.h"

namespace veqtest {

// An original archive and how it is read.
struct LikeOriginal {
    ArchiveOptions shape;                  // what the test built it as
    std::vector<std::string> read_options; // what unveq and veqpack need to read it ("-m")
    std::string bytes;
};

// unveq with the original's read options first, run in `dir`; an existing
// file is replaced without a question (repeated names: the later entry's
// file replaces the earlier's).
ToolRun unveq_reading(const TempDir& dir, const LikeOriginal& original,
                      std::vector<std::string> arguments);

// Writes the original as orig.veq in `dir` and takes it apart into `work`;
// returns unveq's run.
ToolRun take_apart(const TempDir& dir, const LikeOriginal& original);

// veqpack -L orig.veq, the read options, `options`, then work and `target`.
ToolRun rebuild(const TempDir& dir, const LikeOriginal& original,
                const std::vector<std::string>& options = {},
                const std::string& target = "new.veq");

// What tells two trees apart, by path; empty when they are the same.
std::string tree_difference(const Tree& got, const Tree& expected);

// `archive` in `dir` passes unveq -t and unpacks into a fresh folder as
// exactly `tree`.
void expect_reads_back_as(const TempDir& dir, const LikeOriginal& original,
                          const std::string& archive, const Tree& tree);

// What became of the original's entries (by their index in its table).
struct EntryFates {
    std::set<size_t> replaced; // took a changed file
    std::set<size_t> removed;  // dropped with -r
    size_t added = 0;          // files the original has no entry for
};

// The rebuilt table, read as the original's shape, has the original's
// entries in their order but the removed ones, then the added ones; every
// entry keeps its name field, marker and uninterpreted bytes, and every one
// not replaced its record's flag and sizes and its packed bytes, but those
// the rebuild's output (`rebuild_out`) says it had to store: the trial would
// read their bytes otherwise in the new table (their content is what the
// unpacked tree shows).
void expect_entries_kept(const LikeOriginal& original, const std::string& rebuilt,
                         const EntryFates& fates, const std::string& rebuild_out);

} // namespace veqtest
