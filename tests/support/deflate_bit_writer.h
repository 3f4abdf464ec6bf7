// Deflate streams written field by field, for the shapes zlib's own deflate
// never produces: header counts past the alphabets, codes with a single
// codeword, fixed-code symbols that carry no meaning.
//
// Deflate packs header fields and extra bits least significant bit first,
// and sends Huffman codewords most significant bit first, both into bytes
// filled from bit 0 upwards.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace veqtest {

struct Codeword {
    uint32_t bits;
    unsigned length;
};

class DeflateBitWriter {
public:
    // The low `count` bits of `value`: a header field or extra bits.
    void put_bits(uint32_t value, unsigned count)
    {
        for (unsigned i = 0; i < count; ++i)
            put_bit((value >> i) & 1);
    }

    // A Huffman codeword, first bit the most significant.
    void put_code(Codeword code)
    {
        if (code.length == 0)
            throw std::logic_error("symbol has no codeword");
        for (unsigned i = code.length; i-- > 0;)
            put_bit((code.bits >> i) & 1);
    }

    // Pads the last byte with zero bits, as a stored block's alignment does.
    void align_to_byte()
    {
        while (bit_count_ != 0)
            put_bit(0);
    }

    void put_bytes(const std::string& bytes)
    {
        if (bit_count_ != 0)
            throw std::logic_error("bytes go on a byte boundary");
        bytes_ += bytes;
    }

    std::string finish()
    {
        align_to_byte();
        return bytes_;
    }

private:
    void put_bit(uint32_t bit)
    {
        if (bit_count_ == 0)
            bytes_.push_back('\0');
        bytes_.back() = static_cast<char>(bytes_.back() | (bit << bit_count_));
        bit_count_ = (bit_count_ + 1) % 8;
    }

    std::string bytes_;
    unsigned bit_count_ = 0;  // bits used in the last byte, 0 when it is full
};

// The canonical codewords deflate assigns to code lengths (0: no codeword):
// shorter codes first, equal lengths in symbol order.
inline std::vector<Codeword> canonical_codes(const std::vector<uint8_t>& lengths)
{
    constexpr unsigned max_length = 15;
    unsigned count_of_length[max_length + 1] = {};
    for (uint8_t length : lengths)
        if (length != 0)
            ++count_of_length[length];
    uint32_t next_code[max_length + 1] = {};
    uint32_t code = 0;
    for (unsigned length = 1; length <= max_length; ++length) {
        code = (code + count_of_length[length - 1]) << 1;
        next_code[length] = code;
    }
    std::vector<Codeword> codes(lengths.size(), Codeword{0, 0});
    for (size_t symbol = 0; symbol < lengths.size(); ++symbol)
        if (lengths[symbol] != 0)
            codes[symbol] = Codeword{next_code[lengths[symbol]]++, lengths[symbol]};
    return codes;
}

// One symbol of the code-length sequence of a dynamic block: 0-15 is a code
// length; 16 repeats the previous length 3-6 times (2 extra bits), 17
// repeats zero 3-10 times (3 extra bits), 18 repeats zero 11-138 times (7
// extra bits). `extra` is the value of the extra bits.
struct CodeLengthSymbol {
    uint8_t symbol;
    uint32_t extra;
};

constexpr size_t precode_symbol_count = 19;

// A precode that gives every length 0-15 a 4-bit codeword and leaves the
// repeat symbols out: sixteen codewords of 4 bits fill the code exactly.
inline std::vector<uint8_t> plain_precode()
{
    std::vector<uint8_t> lengths(precode_symbol_count, 0);
    for (size_t length = 0; length < 16; ++length)
        lengths[length] = 4;
    return lengths;
}

// The code lengths sent one by one, without repeats.
inline std::vector<CodeLengthSymbol> plain_code_lengths(const std::vector<uint8_t>& lengths)
{
    std::vector<CodeLengthSymbol> symbols;
    for (uint8_t length : lengths)
        symbols.push_back(CodeLengthSymbol{length, 0});
    return symbols;
}

// The header of a dynamic block, up to its first data symbol:
//   BFINAL (1 bit), BTYPE = 2 (2 bits),
//   HLIT = literal/length code count - 257 (5 bits),
//   HDIST = distance code count - 1 (5 bits),
//   HCLEN = precode lengths sent - 4 (4 bits; all 19 are sent here),
//   the 19 precode lengths, 3 bits each, in the order below,
//   then the literal/length and distance code lengths in precode codewords.
inline void put_dynamic_header(DeflateBitWriter& writer, bool final_block, unsigned litlen_count,
                               unsigned distance_count, const std::vector<uint8_t>& precode,
                               const std::vector<CodeLengthSymbol>& code_lengths)
{
    static const uint8_t precode_order[precode_symbol_count] = {
        16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    writer.put_bits(final_block ? 1 : 0, 1);
    writer.put_bits(2, 2);
    writer.put_bits(litlen_count - 257, 5);
    writer.put_bits(distance_count - 1, 5);
    writer.put_bits(precode_symbol_count - 4, 4);
    for (uint8_t symbol : precode_order)
        writer.put_bits(precode[symbol], 3);
    std::vector<Codeword> precode_codes = canonical_codes(precode);
    for (CodeLengthSymbol length : code_lengths) {
        writer.put_code(precode_codes[length.symbol]);
        if (length.symbol == 16)
            writer.put_bits(length.extra, 2);
        else if (length.symbol == 17)
            writer.put_bits(length.extra, 3);
        else if (length.symbol == 18)
            writer.put_bits(length.extra, 7);
    }
}

// The fixed literal/length code: 0-143 8 bits from 00110000, 144-255 9 bits
// from 110010000, 256-279 7 bits from 0000000, 280-287 8 bits from 11000000.
inline Codeword fixed_litlen_code(unsigned symbol)
{
    if (symbol < 144)
        return Codeword{0x30 + symbol, 8};
    if (symbol < 256)
        return Codeword{0x190 + (symbol - 144), 9};
    if (symbol < 280)
        return Codeword{symbol - 256, 7};
    return Codeword{0xC0 + (symbol - 280), 8};
}

// The fixed distance code: every symbol 0-31 in 5 bits.
inline Codeword fixed_distance_code(unsigned symbol) { return Codeword{symbol, 5}; }

} // namespace veqtest
