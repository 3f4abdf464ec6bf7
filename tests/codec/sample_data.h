// Deterministic sample contents for the codec tests.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace veqtest {

// Prose-like text from a small vocabulary.
inline std::string sample_text(size_t size)
{
    static const char* const words[] = {"archive ", "entry ", "table ", "the ", "of ",
                                        "resource ", "name ", "offset ", "and ", "size\n"};
    std::mt19937 random(11);
    std::string text;
    while (text.size() < size)
        text += words[random() % 10];
    text.resize(size);
    return text;
}

// Bytes with no structure: LZW expands them, and they fill its dictionary
// fastest.
inline std::string sample_random(size_t size, uint32_t seed = 5)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

} // namespace veqtest
