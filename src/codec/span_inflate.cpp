// Deflate blocks from the middle of a stream (see span_inflate.h).
#include "codec/span_inflate.h"

#include <cstring>

namespace {

// Copies a match of `length` entries from `distance` back, in words of 8
// bytes where the distance allows: each word read lies wholly before the
// word written. Up to a word past the match is scribbled on.
template <typename Entry>
inline void copy_match(Entry* out, size_t distance, size_t length)
{
    // Entries per 8 bytes: 8 for uint8_t, 4 for uint16_t, so the distance tests below count
    // entries, not bytes.
    constexpr size_t per_word = 8 / sizeof(Entry);
    const Entry* from = out - distance;
    Entry* stop = out + length;
    if (distance >= 2 * per_word) {
        do {
            memcpy(out, from, 16);
            out += 2 * per_word;
            from += 2 * per_word;
        } while (out < stop);
        return;
    }
    if (distance >= per_word) {
        do {
            memcpy(out, from, 8);
            out += per_word;
            from += per_word;
        } while (out < stop);
        return;
    }
    if (distance == 1) {
        Entry value = *from;
        while (out < stop)
            *out++ = value;
        return;
    }
    // Distances from 2 to per_word - 1 overlap within a word, so each read must see the entries
    // just written: distance 2 after a, b gives a, b, a, b.
    while (out < stop)
        *out++ = *from++;
}

// Decodes blocks into one buffer of bytes or 16-bit entries. reader_ and out_ carry over from
// block to block, so a match can reach into earlier blocks and the window before them.
template <typename Entry>
class SpanDecoder {
public:
    SpanDecoder(const SpanJob& job, BlockCodes* codes, Entry* output, size_t floor)
        : job_(job), codes_(codes), base_(output + span_window), out_(base_),
          end_(base_ + job.capacity), floor_(output + floor)
    {
        reader_ = span_at(job.input, job.input_length, job.start_bit);
    }

    SpanResult run()
    {
        SpanResult result;
        for (;;) {
            span_refill(reader_);
            bool last = span_take(reader_, 1) != 0;
            uint32_t type = span_take(reader_, 2);
            bool decoded = type == 0   ? stored_block()
                           : type == 1 ? symbols(fixed_block_codes())
                           : type == 2 ? read_block_codes(reader_, codes_) && symbols(*codes_)
                                       : false;
            // A block can seem to decode from the zeros past the input, hence the second test. The
            // result still has its defaults here, whatever was written to the output.
            if (!decoded || !span_within(reader_))
                return result; // refused
            uint64_t position = span_position(reader_);
            size_t produced = static_cast<size_t>(out_ - base_);
            // Limits are tested only between blocks, so end_bit can lie well past stop_bit, and
            // produced past soft_output, though not past the capacity.
            if (last || position >= job_.stop_bit || position >= job_.soft_input_bit ||
                produced >= job_.soft_output) {
                result.end = last ? SpanEnd::final_block : SpanEnd::stopped;
                result.end_bit = position;
                result.produced = produced;
                return result;
            }
        }
    }

private:
    // At a byte boundary: the length, its complement, the bytes.
    bool stored_block()
    {
        // Drops the rest of the current byte: with 61 bits buffered, 61 & 7 = 5 go.
        span_take(reader_, reader_.count & 7);
        uint64_t byte = span_position(reader_) / 8;
        size_t held = job_.input_length;
        // The first test keeps held - byte from wrapping below zero.
        if (byte > held || held - byte < 4)
            return false;
        const uint8_t* header = job_.input + byte;
        uint32_t length = header[0] | (header[1] << 8);
        uint32_t check = header[2] | (header[3] << 8);
        if (length != (~check & 0xFFFF))
            return false;
        byte += 4;
        if (held - byte < length || static_cast<size_t>(end_ - out_) < length)
            return false;
        const uint8_t* bytes = job_.input + byte;
        // Widens each byte to an Entry, which a memcpy would not do for 16-bit output.
        for (uint32_t index = 0; index < length; ++index)
            out_[index] = bytes[index];
        out_ += length;
        // The buffered bits belong to the old position, so the reader starts afresh after the
        // copied bytes.
        reader_ = span_at(job_.input, held, 8 * (byte + length));
        return true;
    }

    bool symbols(const BlockCodes& codes)
    {
        SpanBits reader = reader_;
        Entry* out = out_;
        bool ended = false;
        for (;;) {
            span_refill(reader);
            if (reader.next > reader.length + 16)
                break; // far into the zeros past the bytes held
            uint32_t entry = decode_code(codes.litlen, litlen_root_bits, reader);
            bool room = true;
            while (code_kind(entry) == CodeKind::literal) {
                // Tested only once a literal is at hand, so a block may still end with the output
                // exactly full.
                if (out == end_) {
                    room = false;
                    break;
                }
                *out++ = static_cast<Entry>(code_value(entry));
                // A codeword takes up to 15 bits; with fewer left, the outer loop refills first.
                if (reader.count < 15)
                    break;
                entry = decode_code(codes.litlen, litlen_root_bits, reader);
            }
            if (!room)
                break;
            CodeKind kind = code_kind(entry);
            if (kind == CodeKind::literal)
                continue;
            if (kind == CodeKind::end_of_block) {
                ended = true;
                break;
            }
            if (kind != CodeKind::length)
                break;
            // The most that can follow: 5 extra length bits, a 15-bit distance codeword and its 13
            // extra bits.
            if (reader.count < 33)
                span_refill(reader);
            size_t length = code_value(entry) + span_take(reader, code_extra(entry));
            uint32_t distance_entry = decode_code(codes.distance, distance_root_bits, reader);
            if (code_kind(distance_entry) != CodeKind::distance)
                break;
            size_t distance =
                code_value(distance_entry) + span_take(reader, code_extra(distance_entry));
            // With a known window of 100 bytes, distance 101 at the first entry is refused. Since
            // the length is checked too, only copy_match's scribbling passes end_, into the slack.
            if (distance > static_cast<size_t>(out - floor_) ||
                length > static_cast<size_t>(end_ - out))
                break;
            copy_match(out, distance, length);
            out += length;
        }
        reader_ = reader;
        out_ = out;
        return ended;
    }

    const SpanJob& job_;
    BlockCodes* codes_;
    SpanBits reader_;
    // Must stay declared before out_ and end_, which are initialised from it.
    Entry* const base_;
    Entry* out_;
    Entry* const end_;
    const Entry* const floor_; // the earliest entry a match may reach
};

} // namespace

SpanResult span_inflate_marked(const SpanJob& job, BlockCodes* codes, uint16_t* output)
{
    // Markers run from 256 to 33023, clear of byte values and within 16 bits. Matches copy them
    // like any entry, so a copy of a copy still names its original window place.
    for (uint32_t index = 0; index < span_window; ++index)
        output[index] = static_cast<uint16_t>(span_marker + index);
    SpanDecoder<uint16_t> decoder(job, codes, output, 0);
    return decoder.run();
}

SpanResult span_inflate_known(const SpanJob& job, BlockCodes* codes, uint8_t* output,
                              uint32_t window_length)
{
    // window_length must not exceed span_window, or the subtraction wraps. At 0 the floor is the
    // first output entry.
    SpanDecoder<uint8_t> decoder(job, codes, output, span_window - window_length);
    return decoder.run();
}
