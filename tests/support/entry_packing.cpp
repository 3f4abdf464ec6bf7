// Packing entry contents the ways archives do: stored, LZW, raw deflate and
// zlib-wrapped deflate. Deflate fixtures come from zlib's own deflate, so the
// tool's adapters are checked against the reference implementation.
#include <stdexcept>

#include <zlib.h>

#include "archive_writer.h"
#include "lzw_encoder.h"

namespace veqtest {
namespace {

constexpr int raw_deflate_window_bits = -15; // no header, no trailer
constexpr int zlib_window_bits = 15;         // two-byte header, Adler-32 trailer
constexpr int deflate_memory_level = 8;      // zlib's default

std::string deflate_with_window_bits(const std::string& content, int window_bits)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, deflate_memory_level,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string packed(deflateBound(&stream, static_cast<uLong>(content.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(&packed[0]);
    stream.avail_out = static_cast<uInt>(packed.size());
    int result = deflate(&stream, Z_FINISH);
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate did not finish");
    return packed;
}

} // namespace

std::string pack(const std::string& content, Packing packing)
{
    switch (packing) {
    case Packing::Stored:
        return content;
    case Packing::Lzw:
        return lzw_encode(content);
    case Packing::RawDeflate:
        return deflate_with_window_bits(content, raw_deflate_window_bits);
    case Packing::ZlibDeflate:
        return deflate_with_window_bits(content, zlib_window_bits);
    }
    throw std::invalid_argument("unknown packing");
}

WriterEntry make_entry(const std::string& name, const std::string& content, Packing packing)
{
    WriterEntry entry;
    entry.name = name;
    entry.data = pack(content, packing);
    entry.size = static_cast<uint32_t>(content.size());
    entry.packed_size = static_cast<uint32_t>(entry.data.size());
    entry.compressed = packing == Packing::Stored ? 0 : 1;
    return entry;
}

} // namespace veqtest
