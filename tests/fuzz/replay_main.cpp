// Replay driver: runs a fuzz target over stored inputs without libFuzzer, so
// that an ordinary test run replays the seed corpus and every stored finding.
// Arguments are files or folders; a folder's regular files are replayed in
// name order. A run that finds no input at all fails, so a missing corpus
// cannot pass for a clean one.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_target.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_named_by(const std::vector<std::string>& arguments)
{
    std::vector<fs::path> inputs;
    for (const std::string& argument : arguments) {
        // Absolute, since a target may change the current directory.
        fs::path named = fs::absolute(argument);
        if (!fs::is_directory(named)) {
            inputs.push_back(named);
            continue;
        }
        std::vector<fs::path> in_folder;
        for (const fs::directory_entry& entry : fs::directory_iterator(named)) {
            if (entry.is_regular_file())
                in_folder.push_back(entry.path());
        }
        std::sort(in_folder.begin(), in_folder.end());
        inputs.insert(inputs.end(), in_folder.begin(), in_folder.end());
    }
    return inputs;
}

bool replay(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    // Named first, so that a finding shows which input it came from.
    fprintf(stderr, "replaying %s\n", path.c_str());
    std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    // A copy of exactly the input's size, as libFuzzer passes it, so that a
    // read past the end is a fault here too.
    std::vector<uint8_t> input(bytes.begin(), bytes.end());
    static const uint8_t no_bytes = 0;
    LLVMFuzzerTestOneInput(input.empty() ? &no_bytes : input.data(), input.size());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<fs::path> inputs = inputs_named_by(std::vector<std::string>(argv + 1, argv + argc));
    if (inputs.empty()) {
        fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    for (const fs::path& path : inputs) {
        if (!replay(path))
            return 1;
    }
    printf("replayed %zu inputs\n", inputs.size());
    return 0;
}
