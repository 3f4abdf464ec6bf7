// Packing entry contents the ways archives do: stored, LZW, raw deflate and
// zlib-wrapped deflate. Deflate fixtures come from zlib's own deflate, so the
// tool's adapters are checked against the reference implementation.
#include <stdexcept>

#include <zlib.h>

#include "archive_writer.h"
#include "deflate_helpers.h"
#include "lzw_encoder.h"

namespace veqtest {
namespace {

constexpr int raw_deflate_window_bits = -15; // no header, no trailer
constexpr int zlib_window_bits = 15;         // two-byte header, Adler-32 trailer

} // namespace

std::string pack(const std::string& content, Packing packing)
{
    switch (packing) {
    case Packing::Stored:
        return content;
    case Packing::Lzw:
        return lzw_encode(content);
    case Packing::RawDeflate:
        return deflate_with(content, raw_deflate_window_bits, Z_BEST_COMPRESSION);
    case Packing::ZlibDeflate:
        return deflate_with(content, zlib_window_bits, Z_BEST_COMPRESSION);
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
