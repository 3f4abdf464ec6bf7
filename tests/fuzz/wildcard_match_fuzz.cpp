// Fuzz target for wildcard_match.
//
// Name and pattern go into heap blocks of exactly their length plus the NUL,
// so reading past either terminator is an AddressSanitizer fault. The result
// is compared with a small matcher written from the rule itself: one forward
// pass, one resume position just after the last star, and after a mismatch
// the name goes on after the failing character instead of rewinding.
#include <cstring>
#include <memory>
#include <string>

#include "archive/wildcard.h"
#include "fuzz_target.h"

namespace {

// ASCII letters only, as tolower does in the "C" locale.
char fold(char character)
{
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                                 : character;
}

int reference_match(const std::string& name, const std::string& pattern)
{
    const size_t none = std::string::npos;
    size_t n = 0;
    size_t p = 0;
    size_t resume = none;
    for (;;) {
        bool pattern_ended = p == pattern.size();
        if (n == name.size()) {
            if (pattern_ended)
                return 0;
            if (pattern[p] != '*')
                return -1;
            resume = p + 1;
            p = resume;
        } else if (!pattern_ended && pattern[p] == '*') {
            resume = p + 1;
            p = resume;
        } else if (!pattern_ended && (pattern[p] == '?' || fold(pattern[p]) == fold(name[n]))) {
            ++n;
            ++p;
        } else if (resume == none) {
            return -1;
        } else {
            ++n;
            p = resume;
        }
    }
}

std::unique_ptr<char[]> exact_copy(const std::string& text)
{
    std::unique_ptr<char[]> copy(new char[text.size() + 1]);
    memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find('\0');
    std::string name = input.substr(0, split);
    std::string pattern = split == std::string::npos ? std::string() : input.substr(split + 1);
    pattern = pattern.substr(0, pattern.find('\0'));

    std::unique_ptr<char[]> name_copy = exact_copy(name);
    std::unique_ptr<char[]> pattern_copy = exact_copy(pattern);
    int result = wildcard_match(name_copy.get(), pattern_copy.get());
    int expected = reference_match(name, pattern);
    if (result != expected)
        fuzz::report_finding("wildcard_match(\"" + name + "\", \"" + pattern + "\") gave " +
                             std::to_string(result) + ", the rule gives " +
                             std::to_string(expected));
    if (wildcard_match(name_copy.get(), nullptr) != 0)
        fuzz::report_finding("a missing pattern must match every name");
    return 0;
}
