// Reading VEQ archives as a library.
//
// An ArchiveReader opens an archive, settles its shape the way unveq does
// (generation, byte order, entry layout, name field), lists its table and
// unpacks an entry into the caller's sink through the same decoder trial as
// unveq's extraction, so each entry comes out as unveq writes it. It prints
// nothing and never ends the process: every failure is returned as an Error
// carrying the text unveq prints after "Error: " for it.
//
// This header needs nothing but the standard library; link unveq_core.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace veq {

enum class ErrorKind {
    none,
    cannot_open,      // the file could not be opened (message: the system's reason)
    container,        // the file is still wrapped in an XCompress container
    incomplete_input, // the archive ends before what it claims
    name_too_long,    // a table entry's name is longer than 260 bytes
    wrong_size,       // no decoder unpacks the entry to its size
    system_error,     // a seek failed, or memory ran out (the system's reason)
    not_decodable,    // the entry is marked, left out or empty: nothing to unpack
    sink_refused,     // the caller's sink returned false
};

struct Error {
    ErrorKind kind = ErrorKind::none;
    std::string message;   // unveq's text after "Error: ", e.g.
                           // "incomplete input file, can't read 4 bytes"
    uint64_t position = 0; // the archive offset the failure was met at
    explicit operator bool() const { return kind != ErrorKind::none; }
};

// The options of unveq's command line that change how an archive reads.
struct ReadOptions {
    int format_mode = 0;              // -1 new generation (-M), 0 detected, 1 old (-m)
    std::string name_pattern;         // -f: entries whose name does not match are left out
};

// What detection settled.
struct Shape {
    bool old_generation = false;
    bool big_endian = false;
    bool extra_byte_layout = false;   // new generation: each entry carries a marker byte
    uint32_t name_field_length = 128; // old generation: 128 or 16
    uint32_t entry_count = 0;
    uint32_t table_offset = 0;
};

struct Entry {
    size_t index = 0;     // in table order
    std::string name;     // as stored, with either "/" or "\" between folders
    uint32_t offset = 0;  // of the entry's data
    uint32_t packed_size = 0;
    uint32_t size = 0;    // once unpacked
    bool compressed = false;
    uint8_t marker = 0;   // non-zero: unveq lists the entry ("x") and writes nothing
    bool listed = false;  // unveq lists it: not completely empty, and matching -f
    bool enters_trial = false; // a compressed entry unveq unpacks: it moves the trial
};

// Receives an entry's bytes in order, piece by piece; returns false to stop.
using Sink = std::function<bool(const uint8_t* data, size_t length)>;

class ArchiveReader {
public:
    ArchiveReader();
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // Opens the archive at `path` and reads its shape and table. A table
    // that ends early still gives the entries before; table_error() then
    // says why it ended. Returns the error that left no table at all.
    Error open(const std::string& path, const ReadOptions& options = ReadOptions());
    // The same for an archive already open for reading (binary) at its
    // start; the reader owns the stream from now on and closes it.
    Error open(FILE* file, const ReadOptions& options = ReadOptions());

    const Shape& shape() const;
    size_t entry_count() const; // entries read from the table
    const Entry& entry(size_t index) const;
    // Why the table ended before its count (kind none when it did not).
    const Error& table_error() const;

    // Unpacks entry `index` into `sink`. A compressed entry is unpacked by
    // the decoder the trial settles at its turn in table order, the entries
    // before it that enter the trial being tried first where they have not
    // been yet; a stored entry is copied.
    Error decode(size_t index, const Sink& sink);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace veq
