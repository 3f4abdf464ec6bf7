// -L against the folder it rebuilds from, on random archives: a random
// original (random_original.h), taken apart with unveq, edited at random (a
// file changed, added or removed, or nothing), rebuilt with veqpack -L and
// taken apart again. The rebuild must read back as the edited folder, be the
// original byte for byte when nothing was edited, and keep the packed bytes
// of every entry the edits did not touch.
//
// Seeds run from UNVEQ_RANDOM_SEED (default 1) until UNVEQ_RANDOM_SECONDS
// (default 4) have passed or UNVEQ_RANDOM_CASES (default 5000) cases ran; a
// failure names its seed, and UNVEQ_RANDOM_SEED=S UNVEQ_RANDOM_CASES=1 runs
// that case alone.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive_table.h"
#include "pack_tree.h"
#include "random_original.h"

namespace {

namespace fs = std::filesystem;
using veqtest::ArchiveTable;
using veqtest::RandomOriginal;
using veqtest::TableEntry;
using veqtest::Tree;

uint64_t environment_number(const char* name, uint64_t fallback)
{
    const char* value = std::getenv(name);
    return value == nullptr || *value == '\0' ? fallback : std::strtoull(value, nullptr, 10);
}

enum class EditKind { Change, Add, Remove };

struct Edit {
    EditKind kind;
    std::string path;
};

std::string describe(const std::vector<Edit>& edits)
{
    if (edits.empty())
        return "no edit";
    std::string text;
    for (const Edit& edit : edits) {
        const char* verb = edit.kind == EditKind::Change ? "change " :
                           edit.kind == EditKind::Add    ? "add " : "remove ";
        text += (text.empty() ? "" : ", ") + std::string(verb) + edit.path;
    }
    return text;
}

// Paths that exactly one entry writes: removing their file removes what
// extraction shows. (Earlier entries of a repeated name are kept as they
// are, so they would come back.)
std::set<std::string> paths_written_once(const RandomOriginal& original)
{
    std::map<std::string, int> writers;
    for (const veqtest::WriterEntry& entry : original.entries) {
        std::string path = veqtest::written_path(entry, original.shape);
        if (!path.empty())
            ++writers[path];
    }
    std::set<std::string> once;
    for (const auto& [path, count] : writers) {
        if (count == 1)
            once.insert(path);
    }
    return once;
}

std::string any_path(veqtest::Random& random, const Tree& tree)
{
    auto at = tree.begin();
    std::advance(at, random.below(static_cast<uint32_t>(tree.size())));
    return at->first;
}

// Up to three edits of the extracted folder `work`, applied to it and to
// `tree`, which holds what it holds; each path is edited once at most.
std::vector<Edit> edit_folder(veqtest::Random& random, const RandomOriginal& original,
                              const std::string& work, Tree& tree)
{
    std::vector<Edit> edits;
    std::set<std::string> removable = paths_written_once(original);
    std::set<std::string> touched;
    for (uint32_t left = random.chance(25) ? 0 : 1 + random.below(3); left > 0; --left) {
        uint32_t roll = random.below(100);
        if (roll >= 30 && tree.empty())
            continue;
        std::string path = roll < 30 ? veqtest::random_path(random) : any_path(random, tree);
        if (touched.count(path) != 0)
            continue;
        if (roll < 30) {
            if (tree.count(path) != 0)
                continue;
            tree[path] = veqtest::random_content(random);
            veqtest::write_tree(work, {{path, tree[path]}});
            edits.push_back({EditKind::Add, path});
        } else if (roll < 75) {
            std::string content = veqtest::random_content(random);
            if (content == tree[path])
                content += 'x';
            tree[path] = content;
            veqtest::write_file(work + "/" + path, content);
            edits.push_back({EditKind::Change, path});
        } else {
            if (tree.size() < 2 || removable.count(path) == 0)
                continue;
            tree.erase(path);
            fs::remove(work + "/" + path);
            edits.push_back({EditKind::Remove, path});
        }
        touched.insert(path);
    }
    return edits;
}

// What tells two trees apart, by path; empty when they are the same.
std::string tree_difference(const Tree& got, const Tree& expected)
{
    std::string text;
    for (const auto& [path, bytes] : expected) {
        auto found = got.find(path);
        if (found == got.end())
            text += "missing " + path + "\n";
        else if (found->second != bytes)
            text += "content of " + path + ": " + std::to_string(found->second.size()) +
                    " bytes, not the " + std::to_string(bytes.size()) + " expected\n";
    }
    for (const auto& [path, bytes] : got) {
        if (expected.count(path) == 0)
            text += "unexpected " + path + "\n";
    }
    return text;
}

veqtest::ToolRun unveq(const veqtest::TempDir& dir, const RandomOriginal& original,
                       std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), original.read_options.begin(), original.read_options.end());
    veqtest::ToolOptions options;
    options.working_directory = dir.path();
    options.input = "a\n"; // repeated names: let the later entry replace the earlier's file
    return veqtest::run_tool(arguments, options);
}

// What a rebuild keeps of an entry, as one line: of an edited entry its
// place, name and free bytes; of any other its record too.
std::string kept_fields(const TableEntry& entry, bool edited)
{
    std::string text = "name field of " + std::to_string(entry.name_field.size()) +
                       " bytes " + entry.name + ", marker " + std::to_string(entry.marker) +
                       ", tail " + testing::PrintToString(entry.tail);
    if (!edited) {
        text += ", flag " + std::to_string(entry.compressed) + ", size " +
                std::to_string(entry.size) + ", packed size " + std::to_string(entry.packed_size);
    }
    return text;
}

// The packed bytes of every entry the edits left alone are the original's;
// a changed entry keeps its place, name and marker; removed entries are gone
// and added ones come after the original's.
void expect_untouched_entries_kept(const RandomOriginal& original, const std::vector<Edit>& edits,
                                   const std::string& rebuilt)
{
    ArchiveTable before = veqtest::read_table(original.bytes, original.shape);
    ArchiveTable after;
    try {
        after = veqtest::read_table(rebuilt, original.shape);
    } catch (const veqtest::TableError& error) {
        ADD_FAILURE() << "the rebuilt table does not read as the original's shape: "
                      << error.what();
        return;
    }
    std::map<std::string, size_t> last_writer;
    for (size_t index = 0; index < original.entries.size(); ++index) {
        std::string path = veqtest::written_path(original.entries[index], original.shape);
        if (!path.empty())
            last_writer[path] = index;
    }
    std::set<size_t> changed, removed;
    size_t added = 0;
    for (const Edit& edit : edits) {
        if (edit.kind == EditKind::Change)
            changed.insert(last_writer.at(edit.path));
        else if (edit.kind == EditKind::Remove)
            removed.insert(last_writer.at(edit.path));
        else
            ++added;
    }
    ASSERT_EQ(after.entries.size(), before.entries.size() - removed.size() + added);
    size_t at = 0;
    for (size_t index = 0; index < before.entries.size(); ++index) {
        if (removed.count(index) != 0)
            continue;
        const TableEntry& was = before.entries[index];
        const TableEntry& is = after.entries[at++];
        SCOPED_TRACE("entry " + std::to_string(index) + " '" + was.name + "'");
        bool edited = changed.count(index) != 0;
        EXPECT_EQ(kept_fields(is, edited), kept_fields(was, edited));
        if (!edited) {
            EXPECT_TRUE(is.packed == was.packed) << "its packed bytes changed";
        }
    }
}

void run_case(uint64_t seed)
{
    RandomOriginal original = veqtest::make_random_original(seed);
    SCOPED_TRACE(original.title);
    veqtest::TempDir dir;
    veqtest::write_file(dir / "orig.veq", original.bytes);
    fs::create_directories(dir / "work");
    veqtest::ToolRun taken_apart = unveq(dir, original, {"-d", "work", "orig.veq"});
    ASSERT_EQ(taken_apart.status, 0) << taken_apart.out << taken_apart.err;
    Tree tree = veqtest::read_tree(dir / "work");
    ASSERT_EQ(tree_difference(tree, veqtest::extracted_tree(original)), "")
        << "the original does not extract as it was made";

    veqtest::Random random(seed ^ 0x5EED);
    std::vector<Edit> edits = edit_folder(random, original, dir / "work", tree);
    SCOPED_TRACE(describe(edits));
    std::vector<std::string> arguments = {"-L", "orig.veq"};
    arguments.insert(arguments.end(), original.read_options.begin(), original.read_options.end());
    for (const Edit& edit : edits) {
        if (edit.kind == EditKind::Remove) {
            arguments.push_back("-r");
            break;
        }
    }
    arguments.insert(arguments.end(), {"work", "new.veq"});
    veqtest::ToolOptions options;
    options.working_directory = dir.path();
    veqtest::ToolRun rebuilt = veqtest::run_packer(arguments, options);
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.out << rebuilt.err;

    veqtest::ToolRun tested = unveq(dir, original, {"-t", "new.veq"});
    EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
    fs::create_directories(dir / "again");
    veqtest::ToolRun again = unveq(dir, original, {"-d", "again", "new.veq"});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(tree_difference(veqtest::read_tree(dir / "again"), tree), "") << rebuilt.out;

    std::string bytes = veqtest::read_file(dir / "new.veq");
    if (edits.empty()) {
        EXPECT_TRUE(bytes == original.bytes) << "unchanged, yet not the original's bytes";
    }
    expect_untouched_entries_kept(original, edits, bytes);
}

TEST(PackLikeRandom, RebuildReadsBackAsTheEditedFolder)
{
    using clock = std::chrono::steady_clock;
    const uint64_t first_seed = environment_number("UNVEQ_RANDOM_SEED", 1);
    const uint64_t case_limit = environment_number("UNVEQ_RANDOM_CASES", 5000);
    const auto time_limit = std::chrono::seconds(environment_number("UNVEQ_RANDOM_SECONDS", 4));
    const clock::time_point start = clock::now();
    uint64_t cases = 0;
    for (uint64_t seed = first_seed; cases < case_limit && clock::now() - start < time_limit;
         ++seed) {
        ++cases;
        run_case(seed);
        if (HasFailure()) {
            ADD_FAILURE() << "seed " << seed << " fails; alone: UNVEQ_RANDOM_SEED=" << seed
                          << " UNVEQ_RANDOM_CASES=1";
            break;
        }
    }
    std::cout << cases << " cases from seed " << first_seed << "\n";
}

} // namespace
