// Packing one entry, on any thread: the file read, compressed with the
// archive's method, and kept compressed only when that makes it smaller.
// Small entries stay in memory; a large one is read and compressed in
// pieces into a temporary file beside the archive, so memory stays bounded
// whatever the file sizes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/deflate_encoder.h"
#include "codec/whole_deflate.h"
#include "pack/pack_settings.h"
#include "platform/platform.h"

// Entries up to this size are packed in memory.
constexpr uint64_t pack_in_memory_limit = 2u << 20;

struct PackedData {
    bool compressed = false;
    uint64_t packed_size = 0;     // compressed: the stream's length
    std::vector<uint8_t> bytes;   // in memory: the stream, or the file's bytes when stored
    PlatformTempFile temp;        // large and compressed: the stream
    bool in_memory = false;       // `bytes` holds the entry's data as written
    int read_error = 0;           // errno of a failed open or read of the file
    int write_error = 0;          // errno of a failed temporary file: the archive's
                                  // disk is full or cannot be written
    bool size_changed = false;    // the file is not the size the walk saw
};

// The encoders of one thread, made on first use.
struct PackerThread {
    std::unique_ptr<DeflateEncoder> raw_deflate;        // entries packed in pieces
    std::unique_ptr<DeflateEncoder> zlib_deflate;
    std::unique_ptr<WholeDeflate> whole_raw_deflate;    // entries packed in memory
    std::unique_ptr<WholeDeflate> whole_zlib_deflate;
    std::vector<uint8_t> input;
    std::vector<uint8_t> stream;
};

// How one entry is packed: its method (stored: not compressed), the deflate
// level, and whether the stream is kept even when it is not smaller than
// the file (-L: a changed entry keeps its own method, since storing it
// would leave the reader's trial where the original's entry moved it on).
struct EntryPacking {
    PackMethod method;
    int level;
    bool keep_method = false;
};

// Packs the file at `path` of `size` bytes. `temp_folder` is where a large
// entry's temporary file goes.
void pack_entry(PackerThread* thread, const EntryPacking& packing, const std::string& path,
                uint64_t size, const std::string& temp_folder, PackedData* packed);

// The entry's bytes compressed with `packing` in memory, into `stream`;
// `varied`, the same content in other bytes (a flushed deflate block, a
// leading LZW clear code). False when the encoder could not be made.
bool encode_in_memory(const EntryPacking& packing, const uint8_t* data, size_t size, bool varied,
                      std::vector<uint8_t>* stream);
