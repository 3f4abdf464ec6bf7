// The benchmark input. Each kind of content comes in 64 KiB blocks, in a
// fixed rotation of nine blocks: four of text, three of binary, two of
// random bytes, so the mix is about 45% / 33% / 22% at any size of a few
// blocks or more. std::mt19937_64 is fully specified by the standard, and
// only its raw output is used (no distributions, whose results vary between
// standard libraries), which keeps the bytes identical everywhere.
#include "mixed_content.h"

#include <cstdint>
#include <algorithm>
#include <random>
#include <vector>

namespace veqbench {
namespace {

constexpr size_t block_size = 64 * 1024;

// A few hundred words; taking the lower of two draws favours the first ones,
// roughly as word frequencies do in prose.
const std::vector<std::string>& vocabulary()
{
    static const std::vector<std::string> words = [] {
        std::vector<std::string> list = {
            "the", "of", "and", "to", "in", "a", "is", "that", "for", "it", "as", "was",
            "with", "be", "by", "on", "not", "he", "this", "are", "or", "his", "from",
            "at", "which", "but", "have", "an", "had", "they", "you", "were", "their",
            "one", "all", "we", "can", "her", "has", "there", "been", "if", "more",
            "when", "will", "would", "who", "so", "no", "resource", "archive", "entry",
            "texture", "model", "sound", "level", "script", "version", "table", "offset",
            "header", "player", "weapon", "vehicle", "mission", "character", "animation",
            "shader", "material", "terrain", "light", "camera", "trigger", "dialogue"};
        // Made-up words fill the rest, built from syllables.
        const char* syllables[] = {"ka", "ro", "mi", "ten", "sul", "dar", "ve", "qui",
                                   "no", "bre", "lo", "ith", "an", "mer", "zu", "gol"};
        for (uint32_t i = 0; i < 300; ++i) {
            std::string word;
            for (uint32_t s = 0; s < 2 + i % 3; ++s)
                word += syllables[(i * 7 + s * 5 + i / 16) % 16];
            list.push_back(word);
        }
        return list;
    }();
    return words;
}

void append_text(std::string& out, size_t count, std::mt19937_64& random)
{
    const std::vector<std::string>& words = vocabulary();
    size_t end = out.size() + count;
    bool sentence_start = true;
    while (out.size() < end) {
        uint64_t a = random() % words.size();
        uint64_t b = random() % words.size();
        std::string word = words[a < b ? a : b];
        if (sentence_start)
            word[0] = static_cast<char>(word[0] - 'a' + 'A');
        out += word;
        uint64_t punctuation = random() % 32;
        sentence_start = punctuation < 2;
        out += punctuation == 0 ? ".\n" : punctuation == 1 ? ". " : punctuation == 2 ? ", " : " ";
    }
    out.resize(end);
}

void append_u32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(value >> (8 * i));
}

// 32-byte records (id, type tag, small counts, a coordinate-like field and a
// zero-padded name), broken by runs of instruction-like bytes: a handful of
// opcodes with small immediates and relative offsets, as in machine code.
void append_binary(std::string& out, size_t count, std::mt19937_64& random,
                   uint32_t& record_id)
{
    static const uint8_t opcodes[] = {0x48, 0x89, 0x8B, 0xE8, 0x83, 0xC3, 0x55, 0x5D,
                                      0x0F, 0x85, 0x74, 0x31, 0xC0, 0xFF, 0x41, 0x4C};
    size_t end = out.size() + count;
    while (out.size() < end) {
        if (random() % 4 == 0) {
            uint64_t instructions = 8 + random() % 56;
            for (uint64_t i = 0; i < instructions; ++i) {
                out += static_cast<char>(opcodes[random() % 16]);
                if (random() % 3 == 0)
                    out += static_cast<char>(random() % 64);
                if (random() % 5 == 0)
                    append_u32(out, static_cast<uint32_t>(random() % 4096));
            }
            continue;
        }
        append_u32(out, record_id++);
        append_u32(out, static_cast<uint32_t>(0x1000 + random() % 12));
        append_u32(out, static_cast<uint32_t>(random() % 100));
        append_u32(out, static_cast<uint32_t>(random() % 65536) << 8);
        std::string name = "obj_" + std::to_string(record_id % 977);
        name.resize(16, '\0');
        out += name;
    }
    out.resize(end);
}

void append_random(std::string& out, size_t count, std::mt19937_64& random)
{
    for (size_t i = 0; i < count; i += 8) {
        uint64_t value = random();
        for (size_t b = 0; b < 8 && i + b < count; ++b)
            out += static_cast<char>(value >> (8 * b));
    }
}

} // namespace

std::string make_mixed_content(size_t size)
{
    static const char rotation[] = "TBTRBTBTR"; // Text, Binary, Random
    std::mt19937_64 random(20240601);
    uint32_t record_id = 0;
    std::string out;
    out.reserve(size);
    for (size_t block = 0; out.size() < size; ++block) {
        size_t count = std::min(block_size, size - out.size());
        switch (rotation[block % 9]) {
        case 'T': append_text(out, count, random); break;
        case 'B': append_binary(out, count, random, record_id); break;
        default: append_random(out, count, random); break;
        }
    }
    return out;
}

} // namespace veqbench
