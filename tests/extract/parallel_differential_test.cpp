// Extraction with many workers against extraction with one: for every
// generated scenario (parallel_scenarios.h) the runs must print the same
// bytes on standard output and standard error, end with the same status and
// leave the same tree, files, folders and links, byte for byte. The run with
// one worker is the oracle: it starts no thread and does each entry before
// reading the next. Every eighth scenario is also tested (-t) with one
// worker and with many: the runs must agree in the same way, and neither may
// change anything in the output folder.
//
// Under ThreadSanitizer (the TSan tree of tests/run_all.sh) a race in the
// tool makes its run end with the sanitizer's own status, which no run with
// one worker has, so it shows here as a difference.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
// their targets.
std::map<std::string, std::string> snapshot(const std::string& root)
{
    std::map<std::string, std::string> tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        std::string path = fs::relative(entry.path(), root).string();
        fs::file_status status = entry.symlink_status();
        if (fs::is_symlink(status))
            tree[path] = "link to " + fs::read_symlink(entry.path()).string();
        else if (fs::is_directory(status))
            tree[path] = "folder";
        else if (fs::is_regular_file(status))
            tree[path] = "file: " + read_file(entry.path().string());
        else
            tree[path] = "special";
    }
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

// Fixtures may be in each other's way (a file where another needs a
// folder): the later one is then left out, the same way for every run.
void make_fixture(const std::string& out, const OutputFixture& fixture)
{
    std::string path = out + "/" + fixture.path;
    std::error_code failed;
    fs::create_directories(fs::path(path).parent_path(), failed);
    if (failed || fs::exists(fs::symlink_status(path)))
        return;
    switch (fixture.kind) {
    case OutputFixture::File:
        write_file(path, fixture.content);
        break;
    case OutputFixture::Folder:
        fs::create_directories(path, failed);
        break;
    case OutputFixture::DanglingLink:
        fs::create_symlink(fixture.content, path, failed);
        break;
    }
}

// Extracts, or with `test_run` tests (-t, after the scenario's options).
Outcome run_scenario(const ParallelScenario& scenario, int workers, bool test_run = false)
{
    TempDir dir;
    write_file(dir / "a.veq", scenario.archive);
    std::string out = dir / "out";
    fs::create_directory(out);
    for (const OutputFixture& fixture : scenario.fixtures)
        make_fixture(out, fixture);
    std::map<std::string, std::string> fixtures = snapshot(out);

    std::vector<std::string> arguments = {"-j", std::to_string(workers)};
    arguments.insert(arguments.end(), scenario.options.begin(), scenario.options.end());
    if (test_run)
        arguments.push_back("-t");
    arguments.insert(arguments.end(), {"-d", "out", "a.veq"});
    ToolOptions options;
    options.working_directory = dir.path();
    options.input = scenario.input;

    Outcome outcome;
    outcome.run = run_tool(arguments, options);
    outcome.tree = snapshot(out);
    // Nothing but the archive and the output folder next to them.
    auto beside = snapshot(dir.path());
    for (auto at = beside.begin(); at != beside.end();) {
        if (at->first == "a.veq" || at->first == "out" || at->first.rfind("out/", 0) == 0)
            at = beside.erase(at);
        else
            ++at;
    }
    EXPECT_TRUE(beside.empty()) << "-j " << workers << " wrote beside the output folder:"
                                << describe(beside);
    if (test_run) {
        EXPECT_TRUE(outcome.tree == fixtures)
            << "-t -j " << workers << " changed the output folder:" << describe(outcome.tree);
    }
    return outcome;
}

void expect_same(const ParallelScenario& scenario, const Outcome& oracle, int workers,
                 bool test_run = false)
{
    Outcome parallel = run_scenario(scenario, workers, test_run);
    SCOPED_TRACE(scenario.title + (test_run ? ", -t" : "") + ", -j " + std::to_string(workers));
    EXPECT_EQ(parallel.run.status, oracle.run.status) << parallel.run.err;
    EXPECT_EQ(parallel.run.out, oracle.run.out);
    EXPECT_EQ(parallel.run.err, oracle.run.err);
    EXPECT_TRUE(parallel.tree == oracle.tree)
        << "with one worker:" << describe(oracle.tree) << "\nwith " << workers
        << ":" << describe(parallel.tree);
}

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
        if (seed % 8 == 0)
            expect_same(scenario, run_scenario(scenario, 1, true), worker_counts[(seed / 8) % 4],
                        true);
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ParallelDifferential,
                         testing::Range(uint64_t{0}, uint64_t{400}, uint64_t{25}));

} // namespace
