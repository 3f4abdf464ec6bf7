// What veqpack is about to write: the archive's shape and method, and its
// entries in table order, each from a file of the folder or kept as the
// original archive (-L) holds it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "pack/pack_settings.h"

enum class EntryAction {
    packed,   // from the folder, compressed
    stored,   // from the folder, stored (it would not get smaller, or the
              // trial would take it for another method)
    kept,     // -L: the original's bytes, as they were
    repacked, // -L: a changed file, packed like the original's entry
    added,    // -L: a file the original does not have
};

struct PlannedEntry {
    std::string stored_name;
    std::string source_path;   // its file; empty when the folder has none (kept)
    uint64_t size = 0;         // the file's, or the original record's
    bool compress = true;      // try compressing (false: the original stored it)
    uint8_t compressed_flag = 1; // the flag a compressed entry gets
    uint8_t marker = 0;        // extra-byte layout
    EntryTail tail;
    bool from_original = false; // write the original's packed bytes
    EntryRecord original{};     // their record in the original
    EntryAction action = EntryAction::packed;
};

struct ArchivePlan {
    PackSettings settings;
    std::vector<PlannedEntry> entries;
    // Bytes between the start of the file (after the new generation's
    // header) and the first entry's data.
    std::vector<uint8_t> prefix;
    std::string original_path; // -L: where kept entries' bytes are read from
};

// The action's word in the listing.
const char* action_name(EntryAction action);
