// Piecewise and one-call inflate for tests (see deflate_helpers.h).
#include "deflate_helpers.h"

#include <zlib.h>

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "codec/inflate_stream.h"
#include "codec/parallel_inflate.h"
#include "codec/piece_driver.h"
#include "codec/strict_inflate_pieces.h"

namespace veqtest {

namespace {

// Only the sign of window_bits picks the stream, so -15 and -9 both get the raw one. The two
// streams live as long as the process and carry their state from call to call, so decodes on the
// same stream must not overlap.
InflateStream& shared_stream(int window_bits)
{
    static InflateStream raw = {inflate_raw_window_bits};
    static InflateStream wrapped = {inflate_zlib_window_bits};
    return window_bits < 0 ? raw : wrapped;
}

} // namespace

std::string deflate_with(const std::string& data, int window_bits, int level, int strategy)
{
    // Zeroed allocator fields make zlib use its own allocation functions.
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, window_bits, 8, strategy) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound comes out short for a few settings on tiny inputs.
    std::string packed(deflateBound(&stream, data.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(&packed[0]);
    stream.avail_out = static_cast<uInt>(packed.size());
    int result = deflate(&stream, Z_FINISH);
    // total_out has to be read and the state freed before the result is judged: throwing earlier
    // would leak what deflateInit2 allocated. With Z_FINISH, anything but Z_STREAM_END means the
    // output is incomplete.
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate did not finish");
    return packed;
}

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// DeflateCase.
void PrintTo(const DeflateCase& c, std::ostream* out) { *out << c.name; }

std::string deflate_with(const DeflateCase& c, int window_bits)
{
    return deflate_with(c.content, window_bits, c.level, c.strategy);
}

int64_t inflate_in_pieces(int window_bits, const std::string& input, uint32_t capacity,
                          size_t input_piece, size_t output_piece, std::string* output)
{
    InflateStream& inflater = shared_stream(window_bits);
    output->clear();
    if (inflate_stream_ready(&inflater) != InflateReady::ready ||
        !inflate_stream_begin(&inflater, capacity))
        throw std::runtime_error("inflate stream not ready");
    // offset counts the input bytes consumed, piece_end those offered so far. With 10 bytes of
    // input and pieces of 4, piece_end goes 4, 8, 10. input_piece must be above 0, or a non-empty
    // input would never advance.
    size_t offset = 0;
    size_t piece_end = std::min(input_piece, input.size());
    for (;;) {
        // Bytes offered earlier but not consumed are offered again, followed by whatever piece_end
        // has gained since.
        std::vector<uint8_t> in(input.begin() + static_cast<std::ptrdiff_t>(offset),
                                input.begin() + static_cast<std::ptrdiff_t>(piece_end));
        std::vector<uint8_t> out(output_piece);
        uint32_t consumed = 0;
        uint32_t written = 0;
        InflateStatus status =
            inflate_stream_run(&inflater, in.data(), static_cast<uint32_t>(in.size()), &consumed,
                               out.data(), static_cast<uint32_t>(out.size()), &written);
        output->append(reinterpret_cast<const char*>(out.data()), written);
        offset += consumed;
        if (status == InflateStatus::ended)
            return static_cast<int64_t>(inflater.produced);
        if (status == InflateStatus::failed)
            return -1;
        // Wanting more once everything has been offered means the stream is cut short. A status
        // that none of these tests catches goes round again with the same piece_end and a fresh
        // output buffer.
        if (status == InflateStatus::need_input) {
            if (piece_end == input.size())
                return -1;
            piece_end = std::min(piece_end + input_piece, input.size());
        }
    }
}

int64_t inflate_at_once(int window_bits, const std::string& input, uint32_t capacity,
                        std::string* output)
{
    std::vector<uint8_t> out(capacity);
    std::vector<uint8_t> in(input.begin(), input.end());
    // An empty vector's data() may be null, and inflate refuses a null next_out even with no room
    // to fill. This byte gives it a valid address, so a stream of empty content can still end at
    // capacity 0.
    static uint8_t no_output;
    z_stream stream{};
    if (inflateInit2(&stream, window_bits) != Z_OK)
        throw std::runtime_error("inflateInit2 failed");
    stream.next_in = in.data();
    stream.avail_in = static_cast<uInt>(in.size());
    stream.next_out = capacity > 0 ? out.data() : &no_output;
    stream.avail_out = capacity;
    int result = inflate(&stream, Z_FINISH);
    int64_t produced = result == Z_STREAM_END ? static_cast<int64_t>(stream.total_out) : -1;
    // The bytes decoded before a failure are kept too: with capacity 100 and 30 bytes of room
    // left, output gets 70 whatever the result.
    output->assign(reinterpret_cast<const char*>(out.data()), capacity - stream.avail_out);
    inflateEnd(&stream);
    return produced;
}

namespace {

// Context for the callbacks below. It owns nothing, so both pointers must outlive the decoding,
// and readable must not exceed the size of packed.
struct CutData {
    const std::string* packed;
    uint64_t readable;
    PieceDecoding* result;
};

bool read_cut(void* context, uint64_t position, uint8_t* buffer, uint32_t length)
{
    auto* data = static_cast<CutData*>(context);
    uint64_t available = position < data->readable ? data->readable - position : 0;
    uint64_t got = std::min<uint64_t>(available, length);
    std::copy_n(data->packed->data() + position, got, buffer);
    if (got == length)
        return true;
    data->result->read_failed = true;
    // The shortfall runs to the end of the packed data, not of this read. With 100 packed bytes,
    // 60 readable and a read of 20 at 50, 10 bytes are copied and missing is 100 - 50 - 10 = 40.
    data->result->missing = data->packed->size() - position - got;
    return false;
}

void take_all(void* context, const uint8_t* bytes, uint32_t length)
{
    static_cast<CutData*>(context)->result->bytes.append(reinterpret_cast<const char*>(bytes),
                                                         length);
}

} // namespace

PieceDecoding decode_in_pieces(int window_bits, const std::string& packed, uint32_t capacity,
                               uint32_t read_size, uint64_t readable, bool strict_first)
{
    PieceDecoding result;
    // The clamp lets a caller pass any large readable to mean that nothing is cut off.
    CutData data{&packed, std::min<uint64_t>(readable, packed.size()), &result};
    uint32_t buffer_size = std::max(read_size, strict_pieces_least_output);
    // Kept from call to call: fuzz targets call this several times per input.
    static std::vector<uint8_t> input;
    static std::vector<uint8_t> output;
    // The buffers only grow, so they can be larger than this call needs; the sizes in pieces, not
    // those of the vectors, set how much is used.
    input.resize(std::max<size_t>(input.size(), buffer_size));
    output.resize(std::max<size_t>(output.size(), buffer_size));
    PackedPieces pieces{read_cut,     take_all,      &data,    packed.size(),
                        input.data(), output.data(), read_size};
    InflateStream& inflater = shared_stream(window_bits);
    if (inflate_stream_ready(&inflater) != InflateReady::ready)
        throw std::runtime_error("inflate stream not ready");
    if (!strict_first) {
        result.count = inflate_stream_zlib_pieces(&inflater, capacity, pieces, 0);
    } else if (read_size >= strict_pieces_least_output) {
        result.count = inflate_stream_decode_pieces(&inflater, capacity, pieces);
    } else {
        // A read size below the strict decoder's least output gets split in two: piece_size is
        // raised to buffer_size, while the small read_size goes in as an argument of its own.
        // After a refusal zlib takes the original pieces and starts from handed_on, where the
        // zlib-only path passes 0, because both append to the same result.bytes.
        PackedPieces strict_pieces = pieces;
        strict_pieces.piece_size = buffer_size;
        StrictPiecesOutcome outcome = strict_inflate_pieces(
            inflater.strict, window_bits > 0, capacity, strict_pieces, read_size);
        result.count = outcome.refused ? inflate_stream_zlib_pieces(&inflater, capacity, pieces,
                                                                    outcome.handed_on)
                                       : outcome.produced;
    }
    return result;
}

PieceDecoding decode_split(int window_bits, const std::string& packed, uint32_t capacity,
                           uint64_t readable, uint32_t chunk_bytes, unsigned helper_count,
                           uint64_t peek_fails_from)
{
    PieceDecoding result;
    struct SplitData {
        CutData cut;
        uint64_t peek_fails_from;
    } split{{&packed, std::min<uint64_t>(readable, packed.size()), &result}, peek_fails_from};
    CutData& data = split.cut;
    constexpr uint32_t piece = 1u << 20;
    std::vector<uint8_t> input(piece);
    std::vector<uint8_t> output(piece);
    // The context is the whole SplitData, yet read_cut and take_all cast it to CutData. That works
    // only while cut is its first member, at the same address.
    PackedPieces pieces{read_cut,     take_all,      &split,   packed.size(),
                        input.data(), output.data(), piece};
    // Peeking is offered only when nothing is cut off, so the copy below needs no check against
    // readable.
    if (data.readable == packed.size())
        pieces.peek = [](void* context, uint64_t position, uint8_t* buffer, uint32_t length) {
            auto* reading = static_cast<SplitData*>(context);
            // The range may end exactly at the limit: with peek_fails_from 1000, 100 bytes at 900
            // succeed and 101 fail. A failure leaves read_failed and missing alone, unlike one in
            // read_cut.
            if (position + length > reading->peek_fails_from)
                return false;
            std::copy_n(reading->cut.packed->data() + position, length, buffer);
            return true;
        };
    InflateStream& inflater = shared_stream(window_bits);
    if (inflate_stream_ready(&inflater) != InflateReady::ready ||
        !inflate_stream_begin(&inflater, capacity))
        throw std::runtime_error("inflate stream not ready");
    InflateHelpers helpers(helper_count, helper_count + 1);
    // False means this path gave no answer, and the count then comes from the decoding without
    // helpers. result.bytes is not cleared in between, so the fallback relies on no output having
    // been taken before false is returned.
    if (!inflate_stream_parallel_pieces(&inflater, capacity, pieces, chunk_bytes, helpers,
                                        &result.count))
        result.count = inflate_stream_decode_pieces(&inflater, capacity, pieces);
    return result;
}

} // namespace veqtest
