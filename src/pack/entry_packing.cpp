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
    StreamEncoder(PackerThread* thread, const PackSettings& settings) : method_(settings.method)
    {
        if (method_ == PackMethod::lzw)
            return;
        int window_bits = method_ == PackMethod::raw_deflate ? inflate_raw_window_bits
                                                             : inflate_zlib_window_bits;
        // One method and level per run: the thread's encoder is made once,
        // and begins each entry afresh.
        std::unique_ptr<DeflateEncoder>& deflate = thread->deflate;
        if (deflate == nullptr)
            deflate = std::make_unique<DeflateEncoder>(window_bits, settings.level);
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

// The whole file compressed into `packed->bytes`; false when that would
// not make it smaller.
bool compress_whole(PackerThread* thread, const PackSettings& settings, const uint8_t* data,
                    size_t size, PackedData* packed)
{
    if (settings.method == PackMethod::lzw) {
        // The thread's buffer takes the stream; the result held for the
        // writer is an exact copy, since the encoder grows its output in
        // steps far larger than a small entry.
        std::vector<uint8_t>& stream = thread->stream;
        stream.clear();
        LzwEncoder lzw;
        lzw.put(data, size, &stream);
        lzw.finish(&stream);
        if (stream.size() >= size)
            return false;
        packed->bytes.assign(stream.begin(), stream.end());
        return true;
    }
    // One method and level per run: the thread's encoder is made once.
    std::unique_ptr<WholeDeflate>& whole = thread->whole_deflate;
    if (whole == nullptr) {
        int window_bits = settings.method == PackMethod::raw_deflate ? inflate_raw_window_bits
                                                                     : inflate_zlib_window_bits;
        whole = std::make_unique<WholeDeflate>(window_bits, settings.level);
    }
    return whole->ready() && whole->compress(data, size, &packed->bytes);
}

void pack_in_memory(PackerThread* thread, const PackSettings& settings, SourceReading* file,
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
    if (compress && size > 0 && compress_whole(thread, settings, input.data(), size, packed)) {
        packed->compressed = true;
        packed->packed_size = packed->bytes.size();
        return;
    }
    packed->bytes.assign(input.data(), input.data() + size);
}

// A large entry through a temporary file. Stops as soon as the stream is
// as long as the file: the entry is then stored, copied from the file when
// its turn comes.
void pack_in_pieces(PackerThread* thread, const PackSettings& settings, SourceReading* file,
                    uint64_t size,
                    const std::string& temp_folder, PackedData* packed)
{
    StreamEncoder encoder(thread, settings);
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
        if (written + stream.size() >= size) {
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

void pack_entry(PackerThread* thread, const PackSettings& settings, const std::string& path,
                uint64_t size, bool compress, const std::string& temp_folder, PackedData* packed)
{
    *packed = PackedData();
    SourceReading file{platform_open_read(path.c_str())};
    if (file.fd < 0) {
        packed->read_error = errno;
        return;
    }
    bool compressing = compress && settings.method != PackMethod::stored;
    if (size <= pack_in_memory_limit)
        pack_in_memory(thread, settings, &file, size, compressing, packed);
    else if (compressing)
        pack_in_pieces(thread, settings, &file, size, temp_folder, packed);
    (void)platform_close(file.fd);
}
