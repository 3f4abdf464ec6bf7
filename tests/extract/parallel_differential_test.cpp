// Extraction with many workers against extraction with one: for every
// generated scenario (parallel_scenarios.h) the runs must print the same
// bytes on standard output and standard error, end with the same status and
// leave the same tree, files, folders and links, byte for byte. The run with
// one worker is the oracle: it starts no thread and does each entry before
// reading the next. Every run with workers is made twice, as what workers
// do ahead depends on timing. Every eighth scenario is also tested (-t) with
// one worker and with many: the runs must agree in the same way, and neither
// may change anything in the output folder.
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
#include <random>
#include <string>

#include "archive_writer.h"
#include "parallel_scenarios.h"
#include "run_tool.h"

namespace {

using namespace veqtest;
namespace fs = std::filesystem;

struct Outcome {
    ToolRun run;
    std::map<std::string, std::string> tree;
};

// Extracts, or with `test_run` tests (-t, after the scenario's options).
// `environment` is added to the tool's ("NAME=value" settings).
Outcome run_scenario(const ParallelScenario& scenario, int workers, bool test_run = false,
                     const std::vector<std::string>& environment = {})
{
    TempDir dir;
    write_file(dir / "a.veq", scenario.archive);
    std::string out = dir / "out";
    fs::create_directory(out);
    fs::create_directories(dir / "outer/vdir");
    write_file(dir / "outer/vfile", "outside\n");
    make_output_fixtures(out, scenario.fixtures);
    const auto fixtures = tree_below(out);

    std::vector<std::string> arguments = {"-j", std::to_string(workers)};
    arguments.insert(arguments.end(), scenario.options.begin(), scenario.options.end());
    if (test_run)
        arguments.push_back("-t");
    arguments.insert(arguments.end(), {"-d", "out", "a.veq"});
    ToolOptions options;
    options.working_directory = dir.path();
    options.input = scenario.input;
    options.file_size_limit = scenario.file_size_limit;
    options.environment = environment;

    Outcome outcome;
    outcome.run = run_tool(arguments, options);
    // The output folder, and the folder beside it that links may lead into
    // (the way to a file may go through such a link, with or without
    // workers); nothing else beside them.
    outcome.tree = tree_below(out);
    for (const auto& [path, what] : tree_below(dir / "outer"))
        outcome.tree["../outer/" + path] = what;
    auto beside = tree_below(dir.path());
    for (auto at = beside.begin(); at != beside.end();) {
        const std::string& path = at->first;
        if (path == "a.veq" || path == "out" || path == "outer" || path.rfind("out/", 0) == 0 ||
            path.rfind("outer/", 0) == 0)
            at = beside.erase(at);
        else
            ++at;
    }
    EXPECT_TRUE(beside.empty()) << "-j " << workers << " wrote beside the output folder:"
                                << describe_tree(beside);
    if (test_run) {
        EXPECT_TRUE(tree_below(out) == fixtures)
            << "-t -j " << workers << " changed the output folder:" << describe_tree(outcome.tree);
    }
    return outcome;
}

// Runs the scenario twice with `workers` and compares each run with the oracle.
void expect_same(const ParallelScenario& scenario, const Outcome& oracle, int workers,
                 bool test_run = false)
{
    for (int attempt = 1; attempt <= 2 && !testing::Test::HasFailure(); ++attempt) {
        Outcome parallel = run_scenario(scenario, workers, test_run);
        SCOPED_TRACE(scenario.title + (test_run ? ", -t" : "") + ", -j " +
                     std::to_string(workers) + ", run " + std::to_string(attempt));
        EXPECT_EQ(parallel.run.status, oracle.run.status) << parallel.run.err;
        EXPECT_EQ(parallel.run.out, oracle.run.out);
        EXPECT_EQ(parallel.run.err, oracle.run.err);
        EXPECT_TRUE(parallel.tree == oracle.tree)
            << "with one worker:" << describe_tree(oracle.tree) << "\nwith " << workers
            << ":" << describe_tree(parallel.tree);
    }
}

// The smallest cases of the ways workers that write ahead once changed what
// a run shows, each with several worker counts.
class ParallelSmallestCase : public testing::TestWithParam<size_t> {};

// What only a POSIX system can show: links, pipes and sockets (Wine shows a
// link as its target), a file size limit.
bool needs_posix(const ParallelScenario& scenario)
{
    for (const OutputFixture& fixture : scenario.fixtures) {
        if (fixture.kind != OutputFixture::File && fixture.kind != OutputFixture::Folder)
            return true;
    }
    return scenario.file_size_limit >= 0;
}

TEST_P(ParallelSmallestCase, ManyWorkersGiveWhatOneGives)
{
    ParallelScenario scenario = smallest_parallel_scenarios().at(GetParam());
    if (tool_is_windows() && needs_posix(scenario))
        GTEST_SKIP() << "links, pipes, sockets and file size limits are POSIX only";
    Outcome oracle = run_scenario(scenario, 1);
    for (int workers : {2, 4, 16})
        expect_same(scenario, oracle, workers);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParallelSmallestCase,
                         testing::Range(size_t{0}, smallest_parallel_scenarios().size()));

// A deflate entry large enough to be decoded by several threads at once,
// between small ones, whole and damaged late in its stream: every run with
// workers shows what the run with one shows.
TEST(ParallelLargeDeflate, ManyWorkersGiveWhatOneGives)
{
    if (tool_is_windows())
        GTEST_SKIP() << "tens of megabytes per run are too slow under Wine";
    // Bytes that wander by small steps, as in a height map: about two to
    // one, so that 36 MiB pack to more than the 16 MiB the threads take.
    std::string content(36u << 20, '\0');
    std::mt19937 random(11);
    int value = 0;
    for (char& byte : content) {
        value += static_cast<int>(random() % 17) - 8;
        byte = static_cast<char>(value & 0xFF);
    }
    WriterEntry large = make_entry("world/terrain.raw", content, Packing::RawDeflate);
    ASSERT_GT(large.data.size(), size_t{16} << 20);
    for (bool damaged : {false, true}) {
        WriterEntry entry = large;
        if (damaged)
            entry.data[entry.data.size() * 7 / 8] ^= 0x10;
        ParallelScenario scenario;
        scenario.title = damaged ? "a large deflate entry damaged late" : "a large deflate entry";
        scenario.archive = build_archive({make_entry("a.txt", "before\n"), entry,
                                          make_entry("z.txt", "after\n", Packing::RawDeflate)});
        Outcome oracle = run_scenario(scenario, 1);
        expect_same(scenario, oracle, 4);
    }
}

// When the system gives fewer threads than the workers asked for (a
// preloaded library refuses them: tests/tools/thread_refusal.c), the run
// goes on with those it got, or none, and must still give what one worker
// gives.
TEST(ParallelThreadRefusal, FewerThreadsGiveWhatOneGives)
{
#ifndef UNVEQ_THREAD_REFUSAL_LIBRARY
    GTEST_SKIP() << "threads are refused through preloading, in plain Linux builds only";
#else
    if (tool_is_windows())
        GTEST_SKIP() << "threads are refused through preloading, in plain Linux builds only";
    std::vector<ParallelScenario> scenarios = smallest_parallel_scenarios();
    for (uint64_t seed = 0; seed < 8; ++seed)
        scenarios.push_back(make_parallel_scenario(seed));
    for (const ParallelScenario& scenario : scenarios) {
        Outcome oracle = run_scenario(scenario, 1);
        for (const char* allowed : {"0", "1", "2"}) {
            SCOPED_TRACE(scenario.title + ", -j 4 with " + allowed + " threads");
            Outcome refused =
                run_scenario(scenario, 4, false,
                             {std::string("LD_PRELOAD=") + UNVEQ_THREAD_REFUSAL_LIBRARY,
                              std::string("UNVEQ_THREADS_ALLOWED=") + allowed});
            EXPECT_EQ(refused.run.status, oracle.run.status) << refused.run.err;
            EXPECT_EQ(refused.run.out, oracle.run.out);
            EXPECT_EQ(refused.run.err, oracle.run.err);
            EXPECT_TRUE(refused.tree == oracle.tree) << describe_tree(refused.tree);
        }
        if (HasFailure())
            return;
    }
#endif
}

class ParallelDifferential : public testing::TestWithParam<uint64_t> {};

// Each case runs 25 scenarios, with 2, 3, 8 and 16 workers in turn against
// one, so that a failure names a small batch of seeds. The Windows build
// runs the first hundred, under Wine, whose starts are slow, and meets only
// files and folders in the output folder.
TEST_P(ParallelDifferential, ManyWorkersGiveWhatOneGives)
{
    bool windows = tool_is_windows();
    if (windows && GetParam() >= 100)
        GTEST_SKIP() << "the Windows build runs the first hundred seeds";
    const int worker_counts[] = {2, 3, 8, 16};
    for (uint64_t seed = GetParam(); seed < GetParam() + 25; ++seed) {
        ParallelScenario scenario = make_parallel_scenario(seed, !windows);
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
