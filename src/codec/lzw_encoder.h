// LZW encoder: writes the stream the LZW decoders (lzw.h, lzw_stream.h)
// read, taking its input in pieces so that an entry of any size is encoded
// in a fixed amount of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class LzwEncoder {
public:
    LzwEncoder();

    // Encodes `length` more bytes of the entry, appending whole bytes of the
    // stream to `out` (the caller may empty `out` between calls).
    void put(const uint8_t* data, size_t length, std::vector<uint8_t>* out);

    // Before the first byte: a clear code, which the decoder takes for a
    // fresh start. The same content, in other bytes.
    void put_leading_clear(std::vector<uint8_t>* out);
    // Ends the stream: the last code, and the padding a decoder needs to
    // read it. The encoder may then begin a new stream.
    void finish(std::vector<uint8_t>* out);

private:
    void put_code(uint32_t code, std::vector<uint8_t>* out);
    void end_string(uint8_t next_byte, std::vector<uint8_t>* out);
    void clear_table();
    int32_t find(uint32_t prefix, uint8_t byte) const;
    void add(uint32_t prefix, uint8_t byte);

    // The encoder's dictionary: (prefix code, next byte) -> code, open
    // addressing over 8192 slots, under half full at the 3838 strings one
    // dictionary holds.
    std::vector<uint32_t> keys_;
    std::vector<uint16_t> codes_;
    uint32_t table_next_code_;

    // The string being matched: its code, or none before the first byte.
    uint32_t prefix_ = 0;
    bool has_prefix_ = false;

    // A replica of the decoder's counters, so every code goes out at the
    // width the decoder will read it at.
    uint32_t decoder_next_code_;
    uint32_t width_;
    bool decoder_has_previous_ = false;

    // Bits not yet whole bytes, and where the last code began.
    uint64_t pending_ = 0;
    uint32_t pending_bits_ = 0;
    uint64_t bytes_written_ = 0;
    uint64_t last_code_byte_ = 0;
    bool any_code_ = false;
};
