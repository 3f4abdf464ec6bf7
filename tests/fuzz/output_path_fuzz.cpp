// Fuzz target for rewrite_output_path, run inside a guarded folder.
//
// For every name: the path buffer must come out as the rewriting rules make
// it (drive prefix, leading characters, separators and ".." directory
// segments replaced one byte for one byte); the path from the returned start
// must have
// no leading separator and no ".." segment but possibly the last, which
// cannot be opened as a file; exactly the directories on that path must
// exist afterwards, all below the output folder; and opening the path for
// writing, as the file writer does, must create nothing outside it. The name
// lies in a heap block of exactly its length plus the NUL, so a read past
// the terminator is an AddressSanitizer fault. The same name rewritten under
// the Windows rules must leave nothing Windows would read otherwise
// (windows_names.h) and fit the path buffer.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fuzz_inputs.h"
#include "fuzz_target.h"
#include "guarded_folder.h"
#include "output/output_path.h"
#include "run_tool.h"
#include "windows_names.h"

namespace {

constexpr size_t longest_directory_name = NAME_MAX; // mkdir fails beyond it

struct Rewritten {
    std::string buffer;
    size_t start;
};

bool is_separator(char character)
{
    return character == '/' || character == '\\';
}

// The rewriting rules, on a copy.
Rewritten reference_rewrite(std::string name)
{
    size_t start = 0;
    size_t colon = name.find(':');
    if (colon != std::string::npos) {
        name[colon] = '_';
        start = colon + 1;
    }
    while (start < name.size() && strchr("\\/. \t:", name[start]) != nullptr) {
        name[start] = '_';
        ++start;
    }
    size_t segment = start;
    for (size_t i = start; i < name.size(); ++i) {
        if (!is_separator(name[i]))
            continue;
        if (name.compare(segment, i - segment, "..") == 0)
            name[segment] = name[segment + 1] = '_';
        name[i] = '/';
        segment = i + 1;
    }
    return {name, start};
}

// The directories the path names, as a directory listing shows them: empty
// and "." segments add nothing, and none past a name too long to make.
std::set<std::string> expected_directories(const std::vector<std::string>& segments)
{
    std::set<std::string> directories;
    std::string directory;
    for (size_t i = 0; i + 1 < segments.size(); ++i) {
        const std::string& segment = segments[i];
        if (segment.size() > longest_directory_name)
            break;
        if (segment.empty() || segment == ".")
            continue;
        directory += (directory.empty() ? "" : "/") + segment;
        directories.insert(directory);
    }
    return directories;
}

void check_path_shape(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        fuzz::report_finding("rewritten path is absolute: " + path);
    if (path.find('\\') != std::string::npos)
        fuzz::report_finding("rewritten path keeps a backslash: " + path);
    std::vector<std::string> segments = veqtest::split_path_segments(path);
    for (size_t i = 0; i + 1 < segments.size(); ++i) {
        if (segments[i] == "..")
            fuzz::report_finding("rewritten path climbs with \"..\": " + path);
    }
}

const veqtest::GuardedFolder& guarded_folder()
{
    static veqtest::GuardedFolder folder;
    static bool entered = chdir(folder.output().c_str()) == 0;
    if (!entered)
        fuzz::report_finding("cannot enter the output folder");
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const veqtest::GuardedFolder& folder = guarded_folder();
    std::string name(reinterpret_cast<const char*>(data), size);
    name = name.substr(0, name.find('\0')).substr(0, fuzz::max_entry_name_bytes);

    std::unique_ptr<char[]> buffer(new char[name.size() + 1]);
    memcpy(buffer.get(), name.c_str(), name.size() + 1);
    std::unique_ptr<char[]> rewritten(new char[output_path_capacity]);
    int start = rewrite_output_path(buffer.get(), rewritten.get());

    Rewritten expected = reference_rewrite(name);
    if (start < 0 || static_cast<size_t>(start) != expected.start ||
        expected.buffer != rewritten.get())
        fuzz::report_finding("\"" + name + "\" became \"" + rewritten.get() + "\" from " +
                             std::to_string(start) + ", the rules give \"" + expected.buffer +
                             "\" from " + std::to_string(expected.start));
    std::string path = rewritten.get() + start;

    int windows_start = rewrite_output_name(buffer.get(), rewritten.get(), windows_name_rules);
    std::string windows_path = rewritten.get();
    if (windows_start < 0 || static_cast<size_t>(windows_start) > windows_path.size())
        fuzz::report_finding("\"" + name + "\" under the Windows rules starts outside its path");
    std::string windows_problem =
        veqtest::windows_name_problem(windows_path.substr(static_cast<size_t>(windows_start)));
    if (!windows_problem.empty())
        fuzz::report_finding("\"" + name + "\" became \"" + windows_path +
                             "\" under the Windows rules, which keeps " + windows_problem);
    check_path_shape(path);

    std::set<std::string> made = veqtest::directories_below(".");
    if (made != expected_directories(veqtest::split_path_segments(path)))
        fuzz::report_finding("the directories made do not match the path " + path);

    FILE* file = fopen(path.c_str(), "wb");
    if (file != nullptr)
        fclose(file);
    std::string breaches = folder.breaches();
    if (!breaches.empty())
        fuzz::report_finding("writing " + path + " reached outside the output folder:\n" +
                             breaches);
    folder.empty_output();
    return 0;
}
