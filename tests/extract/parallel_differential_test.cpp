// Extraction with many workers against extraction with one: for every
// generated scenario (parallel_scenarios.h) the runs must print the same
// bytes on standard output and standard error, end with the same status and
// leave the same tree, files, folders and links, byte for byte. The run with
// one worker is the oracle: it starts no thread and does each entry before
// reading the next. Every run with workers is made twice, as what workers
// do ahead depends on timing.
//
// Under ThreadSanitizer (the TSan tree of tests/run_all.sh) a race in the
// tool makes its run end with the sanitizer's own status, which no run with
// one worker has, so it shows here as a difference.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "parallel_scenarios.h"
#include "run_tool.h"

namespace {

using namespace veqtest;
namespace fs = std::filesystem;

// Everything below `root`: folders, files with their bytes, links with
// their targets. Links are never followed (a loop of links is fine).
void add_below(const std::string& root, const std::string& relative,
               std::map<std::string, std::string>* tree)
{
    std::error_code failed;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(relative.empty() ? root : root + "/" + relative, failed)) {
        std::string name = entry.path().filename().string();
        std::string path = relative.empty() ? name : relative + "/" + name;
        fs::file_status status = fs::symlink_status(entry.path(), failed);
        std::string& what = (*tree)[path];
        if (fs::is_symlink(status)) {
            what = "link to " + fs::read_symlink(entry.path(), failed).string();
        } else if (fs::is_directory(status)) {
            what = "folder";
            add_below(root, path, tree);
        } else if (fs::is_regular_file(status)) {
            what = "file: " + read_file(entry.path().string());
        } else if (fs::is_fifo(status)) {
            what = "named pipe";
        } else if (fs::is_socket(status)) {
            what = "socket";
        } else {
            what = "special";
        }
    }
}

std::map<std::string, std::string> snapshot(const std::string& root)
{
    std::map<std::string, std::string> tree;
    add_below(root, "", &tree);
    return tree;
}

// Paths with what they are; a file's bytes by their size and a hash, so
// that the message stays short and readable whatever the bytes.
std::string describe(const std::map<std::string, std::string>& tree)
{
    std::string text;
    for (const auto& [path, what] : tree) {
        std::string shown = what;
        if (what.rfind("file: ", 0) == 0)
            shown = "file of " + std::to_string(what.size() - 6) + " bytes, hash " +
                    std::to_string(std::hash<std::string>()(what) % 100000);
        text += "\n  " + path + " = " + shown;
    }
    return text;
}

struct Outcome {
    ToolRun run;
    std::map<std::string, std::string> tree;
};

// A socket file at `path`, left behind by a listener that is gone.
void make_socket(const std::string& path)
{
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path)
        return;
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return;
    (void)bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    close(fd);
}

// Whether anything on the way to `path` below `out` is a link or not a folder.
bool link_on_the_way(const std::string& out, const std::string& path)
{
    std::string at = out;
    std::vector<std::string> segments = split_path_segments(path);
    for (size_t index = 0; index + 1 < segments.size(); ++index) {
        at += "/" + segments[index];
        std::error_code failed;
        fs::file_status status = fs::symlink_status(at, failed);
        if (!failed && fs::exists(status) && !fs::is_directory(status))
            return true;
    }
    return false;
}

// Fixtures may be in each other's way (a file where another needs a
// folder, a link where another would go through): the later one is then
// left out, the same way for every run.
void make_fixture(const std::string& out, const OutputFixture& fixture)
{
    std::string path = out + "/" + fixture.path;
    std::error_code failed;
    if (link_on_the_way(out, fixture.path))
        return;
    fs::create_directories(fs::path(path).parent_path(), failed);
    if (failed || fs::exists(fs::symlink_status(path, failed)))
        return;
    switch (fixture.kind) {
    case OutputFixture::File:
        write_file(path, fixture.content);
        break;
    case OutputFixture::Folder:
        fs::create_directories(path, failed);
        break;
    case OutputFixture::Link:
        fs::create_symlink(fixture.content, path, failed);
        break;
    case OutputFixture::Fifo:
        (void)mkfifo(path.c_str(), 0666);
        break;
    case OutputFixture::Socket:
        make_socket(path);
        break;
    }
}

Outcome run_scenario(const ParallelScenario& scenario, int workers)
{
    TempDir dir;
    write_file(dir / "a.veq", scenario.archive);
    std::string out = dir / "out";
    fs::create_directory(out);
    fs::create_directories(dir / "outer/vdir");
    write_file(dir / "outer/vfile", "outside\n");
    for (const OutputFixture& fixture : scenario.fixtures)
        make_fixture(out, fixture);

    std::vector<std::string> arguments = {"-j", std::to_string(workers)};
    arguments.insert(arguments.end(), scenario.options.begin(), scenario.options.end());
    arguments.insert(arguments.end(), {"-d", "out", "a.veq"});
    ToolOptions options;
    options.working_directory = dir.path();
    options.input = scenario.input;
    options.file_size_limit = scenario.file_size_limit;

    Outcome outcome;
    outcome.run = run_tool(arguments, options);
    // The output folder, and the folder beside it that links may lead into
    // (the way to a file may go through such a link, with or without
    // workers); nothing else beside them.
    outcome.tree = snapshot(out);
    for (const auto& [path, what] : snapshot(dir / "outer"))
        outcome.tree["../outer/" + path] = what;
    auto beside = snapshot(dir.path());
    for (auto at = beside.begin(); at != beside.end();) {
        const std::string& path = at->first;
        if (path == "a.veq" || path == "out" || path == "outer" || path.rfind("out/", 0) == 0 ||
            path.rfind("outer/", 0) == 0)
            at = beside.erase(at);
        else
            ++at;
    }
    EXPECT_TRUE(beside.empty()) << "-j " << workers << " wrote beside the output folder:"
                                << describe(beside);
    return outcome;
}

// Runs the scenario twice with `workers` and compares each run with the oracle.
void expect_same(const ParallelScenario& scenario, const Outcome& oracle, int workers)
{
    for (int attempt = 1; attempt <= 2 && !testing::Test::HasFailure(); ++attempt) {
        Outcome parallel = run_scenario(scenario, workers);
        SCOPED_TRACE(scenario.title + ", -j " + std::to_string(workers) + ", run " +
                     std::to_string(attempt));
        EXPECT_EQ(parallel.run.status, oracle.run.status) << parallel.run.err;
        EXPECT_EQ(parallel.run.out, oracle.run.out);
        EXPECT_EQ(parallel.run.err, oracle.run.err);
        EXPECT_TRUE(parallel.tree == oracle.tree)
            << "with one worker:" << describe(oracle.tree) << "\nwith " << workers
            << ":" << describe(parallel.tree);
    }
}

// The smallest cases of the ways workers that write ahead once changed what
// a run shows, each with several worker counts.
class ParallelSmallestCase : public testing::TestWithParam<size_t> {};

TEST_P(ParallelSmallestCase, ManyWorkersGiveWhatOneGives)
{
    ParallelScenario scenario = smallest_parallel_scenarios().at(GetParam());
    Outcome oracle = run_scenario(scenario, 1);
    for (int workers : {2, 4, 16})
        expect_same(scenario, oracle, workers);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParallelSmallestCase,
                         testing::Range(size_t{0}, smallest_parallel_scenarios().size()));

class ParallelDifferential : public testing::TestWithParam<uint64_t> {};

// Each case runs 25 scenarios, with 2, 3, 8 and 16 workers in turn against
// one, so that a failure names a small batch of seeds.
TEST_P(ParallelDifferential, ManyWorkersGiveWhatOneGives)
{
    const int worker_counts[] = {2, 3, 8, 16};
    for (uint64_t seed = GetParam(); seed < GetParam() + 25; ++seed) {
        ParallelScenario scenario = make_parallel_scenario(seed);
        Outcome oracle = run_scenario(scenario, 1);
        expect_same(scenario, oracle, worker_counts[seed % 4]);
        if (seed % 5 == 0)
            expect_same(scenario, oracle, worker_counts[(seed + 1) % 4]);
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ParallelDifferential,
                         testing::Range(uint64_t{0}, uint64_t{400}, uint64_t{25}));

} // namespace
