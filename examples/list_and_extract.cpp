// Lists a VEQ archive and extracts one entry into memory through the
// library's reader (src/archive/veq.h).
//
//   list_and_extract ARCHIVE [NAME] [-c]
//
// Prints one line per listed entry (its size and name), then unpacks NAME
// (by default the last entry unveq would write) into a buffer and says how
// many bytes it holds; with -c the bytes themselves follow on standard output.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/veq.h"

namespace {

int fail(const char* what, const veq::Error& error)
{
    fprintf(stderr, "%s: Error: %s\n", what, error.message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments;
    bool print_content = false;
    for (int index = 1; index < argc; ++index) {
        if (strcmp(argv[index], "-c") == 0)
            print_content = true;
        else
            arguments.push_back(argv[index]);
    }
    if (arguments.empty() || arguments.size() > 2) {
        fprintf(stderr, "usage: list_and_extract ARCHIVE [NAME] [-c]\n");
        return 2;
    }

    veq::ArchiveReader reader;
    if (veq::Error error = reader.open(arguments[0]))
        return fail(arguments[0].c_str(), error);

    size_t chosen = reader.entry_count();
    for (size_t index = 0; index < reader.entry_count(); ++index) {
        const veq::Entry& entry = reader.entry(index);
        if (!entry.listed)
            continue;
        if (!print_content)
            printf("%10u %s\n", static_cast<unsigned>(entry.size), entry.name.c_str());
        bool named = arguments.size() == 2 && entry.name == arguments[1];
        if (named || (arguments.size() == 1 && entry.marker == 0))
            chosen = index;
    }
    if (reader.table_error())
        return fail(arguments[0].c_str(), reader.table_error());
    if (chosen == reader.entry_count()) {
        fprintf(stderr, "%s: no such entry\n", arguments[0].c_str());
        return 1;
    }

    std::vector<uint8_t> content;
    veq::Error error = reader.decode(chosen, [&](const uint8_t* data, size_t length) {
        content.insert(content.end(), data, data + length);
        return true;
    });
    if (error)
        return fail(reader.entry(chosen).name.c_str(), error);
    if (print_content)
        return fwrite(content.data(), 1, content.size(), stdout) == content.size() ? 0 : 1;
    printf("%s: %zu bytes\n", reader.entry(chosen).name.c_str(), content.size());
    return 0;
}
