// What veqpack is about to write: the archive's shape and method, and its
// entries in table order, each from a file of the folder or kept as the
// original archive (-L) holds it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "pack/original_copy.h"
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
    PackMethod method = PackMethod::raw_deflate; // the method a file is packed with
    uint8_t compressed_flag = 1; // the flag a compressed entry gets
    uint8_t marker = 0;        // extra-byte layout
    EntryTail tail;
    bool from_original = false; // write the original's packed bytes
    EntryRecord original{};     // their record in the original
    EntryAction action = EntryAction::packed;
    // -L, an entry of the original that the reader's trial decodes: the
    // decoder index the trial met it at in the original and the one it left
    // there. Kept bytes met at the same index read the same way.
    int original_start_index = -1;
    int original_end_index = -1;
    int original_content_decoder = -1; // the decoder whose output is the entry's content
    // Kept without a file, but unpacked from the original and written
    // stored: its bytes read otherwise in the new table order.
    bool stored_from_original = false;
    // Written with another method than its original's (stored, as the last
    // answer when every encoding of its own would read as another method).
    bool method_changed = false;
    bool chance_stored = false; // stored since the trial would take it for another method
};

// What -L changed, for the summary.
struct ChangeCounts {
    unsigned kept = 0;
    unsigned replaced = 0;
    unsigned added = 0;
    unsigned removed = 0;
    unsigned method_changed = 0;
};

struct ArchivePlan {
    PackSettings settings;
    std::vector<PlannedEntry> entries;
    // Bytes between the start of the file (after the new generation's
    // header) and the first entry's data.
    std::vector<uint8_t> prefix;
    std::string original_path; // -L: where kept entries' bytes are read from
    // -L with nothing changed: the original is copied whole, so the new
    // archive is the same bytes whatever its data layout.
    bool copy_original_whole = false;
    uint64_t original_size = 0;
    std::shared_ptr<OriginalCopy> whole_copy; // made ahead, when the folder looked unchanged
    ChangeCounts changes;
};

// The action's word in the listing.
const char* action_name(EntryAction action);
