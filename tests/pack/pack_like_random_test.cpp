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

#include "pack_tree.h"
#include "random_original.h"

namespace {

namespace fs = std::filesystem;
using veqtest::RandomOriginal;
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
        std::string path = veqtest::written_path(entry, original.archive.shape);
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

// The fates of the original's entries under `edits`: a changed or removed
// path is the file of the last entry extraction writes there.
veqtest::EntryFates fates_of(const RandomOriginal& original, const std::vector<Edit>& edits)
{
    std::map<std::string, size_t> last_writer;
    for (size_t index = 0; index < original.entries.size(); ++index) {
        std::string path = veqtest::written_path(original.entries[index], original.archive.shape);
        if (!path.empty())
            last_writer[path] = index;
    }
    veqtest::EntryFates fates;
    for (const Edit& edit : edits) {
        if (edit.kind == EditKind::Change)
            fates.replaced.insert(last_writer.at(edit.path));
        else if (edit.kind == EditKind::Remove)
            fates.removed.insert(last_writer.at(edit.path));
        else
            ++fates.added;
    }
    return fates;
}

// True when an entry the rebuild keeps has an empty name: with few entries
// left, such an entry can make the table fit more than one layout.
bool keeps_an_empty_name(const RandomOriginal& original, const veqtest::EntryFates& fates)
{
    for (size_t index = 0; index < original.entries.size(); ++index) {
        if (original.entries[index].name.empty() && fates.removed.count(index) == 0)
            return true;
    }
    return false;
}

enum class CaseOutcome { Checked, Skipped, Refused };

// Runs one case; *outcome says whether it was a test of the rebuild.
void run_case(uint64_t seed, CaseOutcome* outcome)
{
    RandomOriginal original = veqtest::make_random_original(seed);
    SCOPED_TRACE(original.title);
    veqtest::TempDir dir;
    veqtest::ToolRun taken_apart = veqtest::take_apart(dir, original.archive);
    ASSERT_EQ(taken_apart.status, 0) << taken_apart.out << taken_apart.err;
    Tree tree = veqtest::read_tree(dir / "work");
    // The generator picks methods without running the trial: a tiny deflate
    // stream that LZW happens to unpack to its size (met while LZW is still
    // tried first) extracts otherwise than it was made. Such an original is
    // no test of the rebuild, which takes the archive as unveq reads it.
    *outcome = veqtest::tree_difference(tree, veqtest::extracted_tree(original)) != ""
                   ? CaseOutcome::Skipped
                   : CaseOutcome::Checked;
    if (*outcome == CaseOutcome::Skipped)
        return;

    veqtest::Random random(seed ^ 0x5EED);
    std::vector<Edit> edits = edit_folder(random, original, dir / "work", tree);
    SCOPED_TRACE(describe(edits));
    veqtest::EntryFates fates = fates_of(original, edits);
    std::vector<std::string> options;
    if (!fates.removed.empty())
        options.push_back("-r");
    veqtest::ToolRun rebuilt = veqtest::rebuild(dir, original.archive, options);
    // veqpack refuses to write what unveq would read otherwise than it is
    // written. Removing entries can leave such a table (two entries, one of
    // them with an empty name, in the extra-byte layout); the refusal must
    // then leave no archive behind.
    const std::string refusal = "Error: no option of unveq would read this archive as it is written";
    if (rebuilt.status == 1 && (rebuilt.out + rebuilt.err).find(refusal) != std::string::npos) {
        EXPECT_TRUE(keeps_an_empty_name(original, fates)) << rebuilt.out << rebuilt.err;
        EXPECT_FALSE(fs::exists(dir / "new.veq"));
        *outcome = CaseOutcome::Refused;
        return;
    }
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.out << rebuilt.err;

    veqtest::expect_reads_back_as(dir, original.archive, "new.veq", tree);
    std::string bytes = veqtest::read_file(dir / "new.veq");
    if (edits.empty()) {
        EXPECT_TRUE(bytes == original.archive.bytes) << "unchanged, yet not the original's bytes";
    }
    veqtest::expect_entries_kept(original.archive, bytes, fates, rebuilt.out);
}

TEST(PackLikeRandom, RebuildReadsBackAsTheEditedFolder)
{
    using clock = std::chrono::steady_clock;
    const uint64_t first_seed = environment_number("UNVEQ_RANDOM_SEED", 1);
    const uint64_t case_limit = environment_number("UNVEQ_RANDOM_CASES", 5000);
    const auto time_limit = std::chrono::seconds(environment_number("UNVEQ_RANDOM_SECONDS", 4));
    const clock::time_point start = clock::now();
    uint64_t cases = 0;
    uint64_t skipped_cases = 0;
    uint64_t refused_cases = 0;
    for (uint64_t seed = first_seed; cases < case_limit && clock::now() - start < time_limit;
         ++seed) {
        ++cases;
        CaseOutcome outcome = CaseOutcome::Checked;
        run_case(seed, &outcome);
        skipped_cases += outcome == CaseOutcome::Skipped ? 1 : 0;
        refused_cases += outcome == CaseOutcome::Refused ? 1 : 0;
        if (HasFailure()) {
            ADD_FAILURE() << "seed " << seed << " fails; alone: UNVEQ_RANDOM_SEED=" << seed
                          << " UNVEQ_RANDOM_CASES=1";
            break;
        }
    }
    std::cout << cases << " cases from seed " << first_seed << ", " << skipped_cases
              << " of them skipped: originals unveq does not extract as they were made; "
              << refused_cases << " rebuilds refused as unveq would misread them\n";
}

} // namespace
