// Test-side LZW encoder for the stream format the tool's decoder reads.
//
// The format's one quirk shapes this encoder: the decoder defines the entry
// for a code only when it reads the code after it (the new string is the
// previous one plus the first byte of the next), so it is always one code
// behind the encoder's own dictionary. Its code width grows when *its* next
// free code reaches 2^width, which is one code later than a classic encoder
// would widen. Rather than derive that offset, the code writer keeps a replica
// of the decoder's counters (next free code, width, whether a previous string
// exists) and writes every code with the width the decoder will read it at.
// The same replica keeps the two in step at the 4096-code limit and after
// clear codes.
#include "lzw_encoder.h"

#include <algorithm>
#include <vector>

namespace veqtest {
namespace {

constexpr uint32_t clear_code = 256;
constexpr uint32_t end_code = 257;
constexpr uint32_t first_free_code = 258;
constexpr uint32_t code_limit = 4096; // codes are at most 12 bits
constexpr uint32_t max_width = 12;

// The encoder's dictionary: (prefix code, next byte) -> code, as an
// open-addressing hash table. 8192 slots keep it under half full at the
// 3838 strings one dictionary can hold, and clear cheaply.
class StringTable {
public:
    StringTable() : keys_(slot_count, empty_key), codes_(slot_count, 0) {}

    void clear()
    {
        std::fill(keys_.begin(), keys_.end(), empty_key);
        next_code_ = first_free_code;
    }

    bool full() const { return next_code_ == code_limit; }

    // The code of prefix + byte, or -1.
    int32_t find(uint32_t prefix, uint8_t byte) const
    {
        uint32_t key = prefix << 8 | byte;
        for (uint32_t slot = hash(key);; slot = (slot + 1) & (slot_count - 1)) {
            if (keys_[slot] == key)
                return codes_[slot];
            if (keys_[slot] == empty_key)
                return -1;
        }
    }

    // Gives prefix + byte the next free code unless the table is full.
    void add(uint32_t prefix, uint8_t byte)
    {
        if (full())
            return;
        uint32_t key = prefix << 8 | byte;
        uint32_t slot = hash(key);
        while (keys_[slot] != empty_key)
            slot = (slot + 1) & (slot_count - 1);
        keys_[slot] = key;
        codes_[slot] = static_cast<uint16_t>(next_code_++);
    }

private:
    static constexpr uint32_t slot_count = 8192;
    static constexpr uint32_t empty_key = 0xFFFFFFFF;

    static uint32_t hash(uint32_t key) { return (key * 2654435761u) >> 19; }

    std::vector<uint32_t> keys_;
    std::vector<uint16_t> codes_;
    uint32_t next_code_ = first_free_code;
};

class Encoder {
public:
    explicit Encoder(const LzwEncodeOptions& options) : options_(options) {}

    std::string encode(const std::string& data)
    {
        if (!data.empty()) {
            uint32_t prefix = static_cast<uint8_t>(data[0]);
            for (size_t i = 1; i < data.size(); ++i) {
                uint8_t byte = static_cast<uint8_t>(data[i]);
                int32_t extended = table_.find(prefix, byte);
                if (extended >= 0) {
                    prefix = static_cast<uint32_t>(extended);
                    continue;
                }
                put_data_code(prefix);
                if (clear_due())
                    put_clear();
                else
                    table_.add(prefix, byte);
                prefix = byte;
            }
            put_data_code(prefix);
        }
        if (options_.end_code)
            writer_.put(end_code);
        return writer_.finish();
    }

private:
    void put_data_code(uint32_t code)
    {
        writer_.put(code);
        ++codes_since_clear_;
    }

    bool clear_due() const
    {
        if (options_.clear_when_full && table_.full())
            return true;
        return options_.clear_after_codes != 0 &&
               codes_since_clear_ >= options_.clear_after_codes;
    }

    void put_clear()
    {
        writer_.put(clear_code);
        table_.clear();
        codes_since_clear_ = 0;
    }

    LzwEncodeOptions options_;
    LzwCodeWriter writer_;
    StringTable table_;
    uint32_t codes_since_clear_ = 0;
};

} // namespace

void LzwCodeWriter::put(uint32_t code)
{
    last_code_byte_ = bit_count_ / 8;
    pending_ |= static_cast<uint64_t>(code) << pending_bits_;
    pending_bits_ += width_;
    bit_count_ += width_;
    while (pending_bits_ >= 8) {
        bytes_.push_back(static_cast<char>(pending_ & 0xFF));
        pending_ >>= 8;
        pending_bits_ -= 8;
    }
    if (code == end_code)
        return;
    if (code == clear_code) {
        next_code_ = first_free_code;
        width_ = 9;
        has_previous_ = false;
        return;
    }
    // The decoder reading a data code defines an entry from the previous
    // string (if any), widens when its next code reaches 2^width, and the
    // code's string becomes the previous one.
    if (has_previous_) {
        if (next_code_ < code_limit)
            ++next_code_;
        if ((next_code_ >> width_) != 0 && width_ != max_width)
            ++width_;
    }
    has_previous_ = true;
}

// The decoder reads each code from a three-byte window and stops when fewer
// than three bytes remain from the byte a code starts in, so the last code
// needs two bytes after its first one; pad with zero bits.
std::string LzwCodeWriter::finish()
{
    if (pending_bits_ > 0)
        bytes_.push_back(static_cast<char>(pending_ & 0xFF));
    pending_ = 0;
    pending_bits_ = 0;
    if (bit_count_ > 0 && bytes_.size() < last_code_byte_ + 3)
        bytes_.resize(last_code_byte_ + 3, '\0');
    return bytes_;
}

std::string lzw_encode(const std::string& data, const LzwEncodeOptions& options)
{
    return Encoder(options).encode(data);
}

} // namespace veqtest
