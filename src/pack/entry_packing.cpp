// Packing one entry (see entry_packing.h).
#include "pack/entry_packing.h"

#include <algorithm>
#include <cerrno>

#include "codec/inflate_stream.h"
#include "codec/lzw_encoder.h"
#include "codec/whole_deflate.h"

namespace {

constexpr uint32_t read_piece_size = 1u << 20;

// One compressed stream, whichever the method.
class StreamEncoder {
public:
    StreamEncoder(PackerThread* thread, PackMethod method, int level) : method_(method)
    {
        if (method_ == PackMethod::lzw)
            return;
        bool raw = method_ == PackMethod::raw_deflate;
        // One level per run, and at most the two deflate methods: the
        // thread's encoder of each is made once, and begins each entry afresh.
        std::unique_ptr<DeflateEncoder>& deflate = raw ? thread->raw_deflate : thread->zlib_deflate;
        if (deflate == nullptr)
            deflate = std::make_unique<DeflateEncoder>(
                raw ? inflate_raw_window_bits : inflate_zlib_window_bits, level);
        deflate_ = deflate.get();
        if (deflate_->ready())
            deflate_->reset();
    }

    bool ready() const { return method_ == PackMethod::lzw || deflate_->ready(); }

    void put(const uint8_t* data, size_t length, std::vector<uint8_t>* out)
    {
        if (deflate_ != nullptr)
            deflate_->put(data, length, out);
        else
            lzw_.put(data, length, out);
    }

    // The same content in other bytes: a flushed block or a leading clear code.
    void vary(std::vector<uint8_t>* out)
    {
        if (deflate_ != nullptr)
            deflate_->flush_block(out);
        else
            lzw_.put_leading_clear(out);
    }

    void finish(std::vector<uint8_t>* out)
    {
        if (deflate_ != nullptr)
            deflate_->finish(out);
        else
            lzw_.finish(out);
    }

private:
    PackMethod method_;
    DeflateEncoder* deflate_ = nullptr;
    LzwEncoder lzw_;
};

// A file read front to back through its descriptor.
struct SourceReading {
    int fd;
    uint64_t position = 0;
};

// Reads exactly `length` bytes; a short read means the file is not what the
// walk saw, or cannot be read.
bool read_fully(SourceReading* file, uint8_t* buffer, size_t length, PackedData* packed)
{
    errno = 0;
    uint32_t got = platform_read_descriptor_at(file->fd, file->position, buffer,
                                               static_cast<uint32_t>(length));
    file->position += got;
    if (got == length)
        return true;
    if (errno != 0)
        packed->read_error = errno;
    else
        packed->size_changed = true;
    return false;
}

// The file has grown since the walk.
bool has_more(SourceReading* file)
{
    uint8_t byte;
    return platform_read_descriptor_at(file->fd, file->position, &byte, 1) != 0;
}

// The whole file compressed into `packed->bytes` with the entry's method;
// false when that would not make it smaller (and the entry need not keep
// its method).
bool compress_whole(PackerThread* thread, const EntryPacking& packing, const uint8_t* data,
                    size_t size, PackedData* packed)
{
    if (packing.method == PackMethod::lzw) {
        // The thread's buffer takes the stream; the result held for the
        // writer is an exact copy, since the encoder grows its output in
        // steps far larger than a small entry.
        std::vector<uint8_t>& stream = thread->stream;
        stream.clear();
        LzwEncoder lzw;
        lzw.put(data, size, &stream);
        lzw.finish(&stream);
        if (stream.size() >= size && !packing.keep_method)
            return false;
        packed->bytes.assign(stream.begin(), stream.end());
        return true;
    }
    // One level per run: the thread's encoder of each deflate method is
    // made once.
    bool raw = packing.method == PackMethod::raw_deflate;
    std::unique_ptr<WholeDeflate>& whole = raw ? thread->whole_raw_deflate
                                               : thread->whole_zlib_deflate;
    if (whole == nullptr)
        whole = std::make_unique<WholeDeflate>(
            raw ? inflate_raw_window_bits : inflate_zlib_window_bits, packing.level);
    if (!whole->ready())
        return false;
    if (whole->compress(data, size, &packed->bytes))
        return true;
    // Not smaller: a changed entry of -L keeps its method all the same.
    return packing.keep_method && encode_in_memory(packing, data, size, false, &packed->bytes);
}

void pack_in_memory(PackerThread* thread, const EntryPacking& packing, SourceReading* file,
                    uint64_t size, bool compress, PackedData* packed)
{
    // The thread's buffer only grows: a larger entry after a smaller one
    // does not pay for clearing what it is about to read over.
    std::vector<uint8_t>& input = thread->input;
    if (input.size() < size)
        input.resize(size);
    if (!read_fully(file, input.data(), size, packed))
        return;
    if (has_more(file)) {
        packed->size_changed = true;
        return;
    }
    packed->in_memory = true;
    if (compress && size > 0 && compress_whole(thread, packing, input.data(), size, packed)) {
        packed->compressed = true;
        packed->packed_size = packed->bytes.size();
        return;
    }
    packed->bytes.assign(input.data(), input.data() + size);
}

// A large entry through a temporary file. Stops as soon as the stream is
// as long as the file: the entry is then stored, copied from the file when
// its turn comes.
void pack_in_pieces(PackerThread* thread, const EntryPacking& packing, SourceReading* file,
                    uint64_t size, const std::string& temp_folder, PackedData* packed)
{
    StreamEncoder encoder(thread, packing.method, packing.level);
    if (!encoder.ready()) {
        packed->read_error = ENOMEM;
        return;
    }
    if (platform_temp_create(temp_folder.c_str(), &packed->temp) != 0) {
        packed->write_error = errno;
        return;
    }
    std::vector<uint8_t>& input = thread->input;
    if (input.size() < read_piece_size)
        input.resize(read_piece_size);
    std::vector<uint8_t> stream;
    uint64_t read = 0;
    uint64_t written = 0;
    bool finished = false;
    while (!finished) {
        uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(read_piece_size, size - read));
        if (!read_fully(file, input.data(), piece, packed))
            return;
        read += piece;
        encoder.put(input.data(), piece, &stream);
        finished = read == size;
        if (finished)
            encoder.finish(&stream);
        if (written + stream.size() >= size && !packing.keep_method) {
            (void)platform_temp_discard(&packed->temp);
            return;
        }
        if (!platform_write_all(packed->temp.fd, stream.data(),
                                static_cast<uint32_t>(stream.size()))) {
            packed->write_error = errno;
            return;
        }
        written += stream.size();
        stream.clear();
    }
    if (has_more(file)) {
        packed->size_changed = true;
        return;
    }
    packed->compressed = true;
    packed->packed_size = written;
}

} // namespace

const char* method_name(PackMethod method)
{
    switch (method) {
    case PackMethod::lzw:
        return "lzw";
    case PackMethod::raw_deflate:
        return "deflate";
    case PackMethod::zlib_deflate:
        return "zlib";
    case PackMethod::stored:
        break;
    }
    return "store";
}

void pack_entry(PackerThread* thread, const EntryPacking& packing, const std::string& path,
                uint64_t size, const std::string& temp_folder, PackedData* packed)
{
    *packed = PackedData();
    SourceReading file{platform_open_read(path.c_str())};
    if (file.fd < 0) {
        packed->read_error = errno;
        return;
    }
    bool compressing = packing.method != PackMethod::stored;
    if (size <= pack_in_memory_limit)
        pack_in_memory(thread, packing, &file, size, compressing, packed);
    else if (compressing)
        pack_in_pieces(thread, packing, &file, size, temp_folder, packed);
    (void)platform_close(file.fd);
}

bool encode_in_memory(const EntryPacking& packing, const uint8_t* data, size_t size, bool varied,
                      std::vector<uint8_t>* stream)
{
    PackerThread thread;
    StreamEncoder encoder(&thread, packing.method, packing.level);
    if (!encoder.ready())
        return false;
    stream->clear();
    // An LZW stream varies before its first code, deflate after its block.
    if (varied && packing.method == PackMethod::lzw)
        encoder.vary(stream);
    encoder.put(data, size, stream);
    if (varied && packing.method != PackMethod::lzw)
        encoder.vary(stream);
    encoder.finish(stream);
    return true;
}
