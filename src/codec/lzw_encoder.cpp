// LZW encoder for the stream format of lzw.cpp.
//
// The format's one quirk shapes this encoder: the decoder defines the entry
// for a code only when it reads the code after it (the new string is the
// previous one plus the first byte of the next), so it is always one code
// behind the encoder's own dictionary, and its code width grows when *its*
// next free code reaches 2^width, one code later than a classic encoder
// would widen. Rather than derive that offset, the encoder keeps a replica of
// the decoder's counters (next free code, width, whether a previous string
// exists) and writes every code with the width the decoder will read it at.
// The same replica keeps the two in step at the 4096-code limit and after
// clear codes.
//
// No end code is written: a decoder stops by itself once fewer than three
// bytes remain from where the next code would start, so the stream is padded
// to exactly two bytes past the byte where its last code starts.
//
// When the dictionary is full, the encoder clears it at the next string it
// cannot extend. A full dictionary of 12-bit codes soon stops fitting the
// data: on a mixed corpus of game resources this gives 12 % less than going
// on with it until the compression ratio falls (the classic Unix compress
// rule), and about what compress gives with 16-bit codes.
#include "codec/lzw_encoder.h"

#include <algorithm>

#include "codec/lzw.h"
#include "codec/lzw_format.h"

namespace {

using lzw_format::clear_code;
using lzw_format::first_free_code;
using lzw_format::max_width;
using lzw_format::min_width;

constexpr uint32_t slot_count = 8192;
constexpr uint32_t empty_key = 0xFFFFFFFFu;

uint32_t slot_of(uint32_t key)
{
    return (key * 2654435761u) >> 19;
}

} // namespace

LzwEncoder::LzwEncoder()
    : keys_(slot_count, empty_key), codes_(slot_count, 0), table_next_code_(first_free_code),
      decoder_next_code_(first_free_code), width_(min_width)
{
}

void LzwEncoder::clear_table()
{
    std::fill(keys_.begin(), keys_.end(), empty_key);
    table_next_code_ = first_free_code;
}

int32_t LzwEncoder::find(uint32_t prefix, uint8_t byte) const
{
    uint32_t key = prefix << 8 | byte;
    for (uint32_t slot = slot_of(key);; slot = (slot + 1) & (slot_count - 1)) {
        if (keys_[slot] == key)
            return codes_[slot];
        if (keys_[slot] == empty_key)
            return -1;
    }
}

void LzwEncoder::add(uint32_t prefix, uint8_t byte)
{
    uint32_t key = prefix << 8 | byte;
    uint32_t slot = slot_of(key);
    while (keys_[slot] != empty_key)
        slot = (slot + 1) & (slot_count - 1);
    keys_[slot] = key;
    codes_[slot] = static_cast<uint16_t>(table_next_code_++);
}

void LzwEncoder::put_code(uint32_t code, std::vector<uint8_t>* out)
{
    last_code_byte_ = bytes_written_ + pending_bits_ / 8;
    any_code_ = true;
    pending_ |= static_cast<uint64_t>(code) << pending_bits_;
    pending_bits_ += width_;
    while (pending_bits_ >= 8) {
        out->push_back(static_cast<uint8_t>(pending_));
        pending_ >>= 8;
        pending_bits_ -= 8;
        ++bytes_written_;
    }
    if (code == clear_code) {
        decoder_next_code_ = first_free_code;
        width_ = min_width;
        decoder_has_previous_ = false;
        return;
    }
    // The decoder reading a data code defines an entry from the previous
    // string (if any), widens when its next code reaches 2^width, and the
    // code's string becomes the previous one.
    if (decoder_has_previous_) {
        if (decoder_next_code_ < lzw_dictionary_size)
            ++decoder_next_code_;
        if ((decoder_next_code_ >> width_) != 0 && width_ != max_width)
            ++width_;
    }
    decoder_has_previous_ = true;
}

// The string in prefix_ cannot be extended by next_byte: its code goes out,
// and next_byte starts the next string.
void LzwEncoder::end_string(uint8_t next_byte, std::vector<uint8_t>* out)
{
    put_code(prefix_, out);
    if (table_next_code_ < lzw_dictionary_size) {
        add(prefix_, next_byte);
    } else {
        put_code(clear_code, out);
        clear_table();
    }
    prefix_ = next_byte;
}

void LzwEncoder::put(const uint8_t* data, size_t length, std::vector<uint8_t>* out)
{
    size_t index = 0;
    if (!has_prefix_ && length > 0) {
        prefix_ = data[0];
        has_prefix_ = true;
        index = 1;
    }
    for (; index < length; ++index) {
        uint8_t byte = data[index];
        int32_t extended = find(prefix_, byte);
        if (extended >= 0)
            prefix_ = static_cast<uint32_t>(extended);
        else
            end_string(byte, out);
    }
}

void LzwEncoder::put_leading_clear(std::vector<uint8_t>* out)
{
    put_code(clear_code, out);
}

void LzwEncoder::finish(std::vector<uint8_t>* out)
{
    if (has_prefix_)
        put_code(prefix_, out);
    if (pending_bits_ > 0) {
        out->push_back(static_cast<uint8_t>(pending_));
        ++bytes_written_;
    }
    if (any_code_) {
        for (; bytes_written_ < last_code_byte_ + 3; ++bytes_written_)
            out->push_back(0);
    }
    *this = LzwEncoder();
}
