// Fuzz target for lzw_decode and the streaming LZW decoder.
//
// The output goes into a heap buffer of exactly the capacity, so a write past
// it is an AddressSanitizer fault, and the result is compared with a slow
// decoder that states the stream rules directly: every dictionary string is
// kept as its own bytes, where the tool keeps spans of the output. The
// streaming decoder then runs on the same stream, with a window, kept part
// and input pieces chosen by the input's spare header bits, small enough for
// strings to slide out of the window, and must give lzw_decode's bytes and
// count.
//
// The one rule that spans give for free and explicit strings must state: a
// new string is the previous string plus the first byte of the string that
// follows it in the output. When the code that defines it is undefined (it
// emits nothing) or is the code being defined, that following byte is not
// known yet; the entry then waits for the first byte of the next string that
// is written. And when the output is already full, the new string is cut to
// what fits: the previous string itself.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/lzw.h"
#include "codec/lzw_stream.h"
#include "fuzz_inputs.h"
#include "fuzz_target.h"

namespace {

constexpr uint32_t clear_code = 256;
constexpr uint32_t end_code = 257;
constexpr uint32_t first_free_code = 258;
constexpr uint32_t code_count = 4096;

class ReferenceDecoder {
public:
    explicit ReferenceDecoder(uint32_t capacity) : capacity_(capacity) { reset(); }

    std::string decode(const uint8_t* input, size_t input_length)
    {
        // Each code is read from the three bytes at its start.
        size_t bit = 0;
        while (bit / 8 + 2 < input_length) {
            uint32_t code = read_code(input, bit);
            bit += width_;
            if (code == end_code)
                break;
            if (code == clear_code) {
                reset();
                continue;
            }
            std::string emitted;
            bool fits;
            if (code == next_code_) {
                define(nullptr);
                fits = emit(code, &emitted);
            } else {
                fits = emit(code, &emitted);
                define(emitted.empty() ? nullptr : &emitted[0]);
            }
            if (!fits)
                break;
            previous_ = emitted;
        }
        return output_;
    }

private:
    void reset()
    {
        strings_.assign(code_count, std::string());
        next_code_ = first_free_code;
        width_ = 9;
        previous_.clear();
        waiting_code_ = -1;
    }

    // Bit by bit, least significant first.
    uint32_t read_code(const uint8_t* input, size_t bit) const
    {
        uint32_t code = 0;
        for (uint32_t i = 0; i < width_; ++i) {
            size_t at = bit + i;
            code |= static_cast<uint32_t>((input[at / 8] >> (at % 8)) & 1) << i;
        }
        return code;
    }

    // Defines next_code from the previous string. `following` is the first
    // byte written after the previous string, when there is one yet.
    void define(const char* following)
    {
        if (previous_.empty())
            return;
        std::string entry = previous_;
        bool waits = false;
        if (following != nullptr)
            entry += *following;
        else if (output_.size() < capacity_)
            waits = true; // completed by the next string written
        // else: the output is full and the entry is cut to the previous string
        if (next_code_ < code_count) {
            strings_[next_code_] = entry;
            if (waits)
                waiting_code_ = static_cast<int>(next_code_);
            ++next_code_;
        }
        if (next_code_ >= (1u << width_) && width_ < 12)
            ++width_;
    }

    // Appends the string of `code` into `emitted` and the output. False when
    // it does not fit; an undefined code emits nothing and fits.
    bool emit(uint32_t code, std::string* emitted)
    {
        emitted->clear();
        if (code >= next_code_)
            return true;
        if (code < clear_code) {
            *emitted = std::string(1, static_cast<char>(code));
        } else {
            if (static_cast<int>(code) == waiting_code_) {
                // Its missing last byte is its own first byte.
                strings_[code] += strings_[code][0];
                waiting_code_ = -1;
            }
            *emitted = strings_[code];
        }
        if (emitted->size() > capacity_ - output_.size())
            return false;
        if (waiting_code_ >= 0) {
            strings_[static_cast<size_t>(waiting_code_)] += (*emitted)[0];
            waiting_code_ = -1;
        }
        output_ += *emitted;
        return true;
    }

    const uint32_t capacity_;
    std::vector<std::string> strings_; // by code; literals and 256, 257 unused
    uint32_t next_code_ = first_free_code;
    uint32_t width_ = 9;
    std::string previous_; // the previous code's string, empty when none
    int waiting_code_ = -1;  // an entry still missing its last byte, or -1
    std::string output_;
};

// Runs the streaming decoder over the payload in pieces, each an exactly
// sized heap copy, and returns its output.
std::string stream_decode(const fuzz::SizedInput& input)
{
    const uint32_t window_sizes[] = {lzw_stream_min_window_size, 9000, 65536,
                                     lzw_stream_window_size};
    const uint32_t keep_sizes[] = {0, 1, 1000, lzw_stream_keep_size};
    const size_t piece_sizes[] = {1, 3, 100, input.payload_length + 1};
    uint8_t shape = input.settings;
    static LzwStream stream;
    if (stream.window == nullptr || stream.window_size != window_sizes[shape & 3] ||
        stream.keep_size != keep_sizes[(shape >> 2) & 3]) {
        if (!lzw_stream_init(&stream, window_sizes[shape & 3], keep_sizes[(shape >> 2) & 3]))
            fuzz::report_finding("lzw_stream_init failed");
    }
    size_t piece_size = piece_sizes[(shape >> 4) & 3];
    lzw_stream_begin(&stream, input.capacity, input.payload_length);
    std::string output;
    size_t given_end = std::min(piece_size, input.payload_length);
    for (;;) {
        size_t from = static_cast<size_t>(lzw_stream_input_position(&stream));
        if (from > given_end)
            fuzz::report_finding("lzw_stream asks for input it was not given");
        std::unique_ptr<uint8_t[]> piece(new uint8_t[given_end - from + 1]);
        memcpy(piece.get(), input.payload + from, given_end - from);
        LzwStreamStatus status = lzw_stream_decode(&stream, piece.get(), from,
                                                   static_cast<uint32_t>(given_end - from));
        const uint8_t* produced = nullptr;
        uint32_t length = lzw_stream_take_output(&stream, &produced);
        output.append(reinterpret_cast<const char*>(produced), length);
        if (status == LzwStreamStatus::finished)
            break;
        if (status == LzwStreamStatus::need_input) {
            if (given_end == input.payload_length)
                fuzz::report_finding("lzw_stream asks for input past the end");
            given_end = std::min(given_end + piece_size, input.payload_length);
        }
    }
    if (lzw_stream_produced(&stream) != output.size())
        fuzz::report_finding("lzw_stream counts other bytes than it hands out");
    return output;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::SizedInput input;
    if (!fuzz::read_lzw_input(data, size, &input))
        return 0;
    // Exactly the capacity: one byte more written is outside the block.
    std::unique_ptr<uint8_t[]> output(new uint8_t[input.capacity]);
    uint32_t produced = lzw_decode(output.get(), input.capacity, input.payload,
                                   static_cast<uint32_t>(input.payload_length));

    std::string expected = ReferenceDecoder(input.capacity).decode(input.payload,
                                                                   input.payload_length);
    if (produced > input.capacity)
        fuzz::report_finding("lzw_decode reports more bytes than its capacity");
    if (produced != expected.size())
        fuzz::report_finding("lzw_decode produced " + std::to_string(produced) +
                             " bytes, the reference " + std::to_string(expected.size()));
    if (memcmp(output.get(), expected.data(), produced) != 0)
        fuzz::report_finding("lzw_decode output differs from the reference");

    std::string streamed = stream_decode(input);
    if (streamed.size() != produced)
        fuzz::report_finding("lzw_stream produced " + std::to_string(streamed.size()) +
                             " bytes, lzw_decode " + std::to_string(produced));
    if (memcmp(output.get(), streamed.data(), produced) != 0)
        fuzz::report_finding("lzw_stream output differs from lzw_decode's");
    return 0;
}
