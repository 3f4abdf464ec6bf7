// The output tree of a run, zlib's own reading of a stream and the check of
// a test run (see extract_expectations.h).
#include "extract_expectations.h"

#include <zlib.h>

#include <filesystem>
#include <stdexcept>

#include "guarded_folder.h"

namespace veqtest {
namespace {

namespace fs = std::filesystem;

bool is_at_or_below(const std::string& path, const std::string& name)
{
    return path == name || path.rfind(name + "/", 0) == 0;
}

std::string path_of(const std::string& path)
{
    return path;
}

std::string path_of(const std::pair<const std::string, std::string>& file)
{
    return file.first;
}

// Erases `name` and every path below it.
template <typename Paths> void erase_below(Paths& paths, const std::string& name)
{
    for (auto at = paths.begin(); at != paths.end();) {
        if (is_at_or_below(path_of(*at), name))
            at = paths.erase(at);
        else
            ++at;
    }
}

} // namespace

int zlib_reference_result(const std::string& packed, uint32_t capacity)
{
    std::string output(capacity, '\0');
    z_stream stream{};
    if (inflateInit2(&stream, 15) != Z_OK)
        throw std::runtime_error("inflateInit2 failed");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = reinterpret_cast<Bytef*>(&output[0]);
    stream.avail_out = capacity;
    int result = inflate(&stream, Z_FINISH);
    int produced = result == Z_STREAM_END ? static_cast<int>(stream.total_out) : -1;
    inflateEnd(&stream);
    return produced;
}

OutputTree tree_below(const std::string& folder)
{
    return tree_below(folder, {});
}

OutputTree tree_below(const std::string& folder, const std::set<std::string>& skip)
{
    std::string problems;
    OutputTree tree;
    tree.files = files_below(folder, &problems);
    tree.directories = directories_below(folder);
    if (!problems.empty())
        tree.files["(not regular files)"] = problems;
    for (const std::string& name : skip) {
        erase_below(tree.files, name);
        erase_below(tree.directories, name);
    }
    return tree;
}

namespace {

// One test run with `workers`, in a fresh folder holding the files of
// `existing`.
void expect_test_run_in(const std::string& archive, const std::vector<std::string>& options,
                        const ExpectedRun& expected, const std::vector<PlannedEntry>& existing,
                        int workers)
{
    SCOPED_TRACE("-t -j " + std::to_string(workers) +
                 (existing.empty() ? " in an empty folder" : " over existing files"));
    TempDir dir;
    for (const PlannedEntry& entry : existing) {
        std::string path = dir / output_path_of(entry.written.name);
        fs::create_directories(fs::path(path).parent_path());
        write_file(path, "there before the test run: " + entry.written.name);
    }
    OutputTree before = tree_below(dir.path());
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"-t", "-j", std::to_string(workers)});
    ToolOptions run_options;
    if (!tool_is_windows())
        run_options.file_size_limit = 0;
    expect_run(run_on_archive(dir, archive, arguments, run_options), expected);
    EXPECT_EQ(tree_below(dir.path(), {archive_name}), before);
}

} // namespace

void expect_test_run(const std::string& archive, const std::vector<std::string>& options,
                     const ExpectedRun& expected, const std::vector<PlannedEntry>& existing)
{
    // Without workers every entry goes through its commit, which would ask
    // about an existing file; with workers, a file would be written ahead
    // where nothing is in the way.
    expect_test_run_in(archive, options, expected, existing, 1);
    expect_test_run_in(archive, options, expected, {}, 8);
}

} // namespace veqtest
