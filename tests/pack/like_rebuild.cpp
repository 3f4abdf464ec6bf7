// -L round-trip steps and checks (see like_rebuild.h).
#include "like_rebuild.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "archive_table.h"

namespace veqtest {

namespace fs = std::filesystem;

ToolRun unveq_reading(const TempDir& dir, const LikeOriginal& original,
                      std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), original.read_options.begin(), original.read_options.end());
    ToolOptions options;
    options.working_directory = dir.path();
    options.input = "a\n";
    return run_tool(arguments, options);
}

ToolRun take_apart(const TempDir& dir, const LikeOriginal& original)
{
    write_file(dir / "orig.veq", original.bytes);
    fs::create_directories(dir / "work");
    return unveq_reading(dir, original, {"-d", "work", "orig.veq"});
}

ToolRun rebuild(const TempDir& dir, const LikeOriginal& original,
                const std::vector<std::string>& options, const std::string& target)
{
    std::vector<std::string> arguments = {"-L", "orig.veq"};
    arguments.insert(arguments.end(), original.read_options.begin(), original.read_options.end());
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), {"work", target});
    ToolOptions run_options;
    run_options.working_directory = dir.path();
    return run_packer(arguments, run_options);
}

std::string tree_difference(const Tree& got, const Tree& expected)
{
    std::string text;
    for (const auto& [path, bytes] : expected) {
        auto found = got.find(path);
        if (found == got.end())
            text += "missing " + path + "\n";
        else if (found->second != bytes)
            text += "content of " + path + " differs: " + std::to_string(found->second.size()) +
                    " bytes, " + std::to_string(bytes.size()) + " expected\n";
    }
    for (const auto& [path, bytes] : got) {
        if (expected.count(path) == 0)
            text += "unexpected " + path + "\n";
    }
    return text;
}

void expect_reads_back_as(const TempDir& dir, const LikeOriginal& original,
                          const std::string& archive, const Tree& tree)
{
    ToolRun tested = unveq_reading(dir, original, {"-t", archive});
    EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
    const std::string out = "unpacked-" + archive;
    fs::remove_all(dir / out);
    fs::create_directories(dir / out);
    ToolRun unpacked = unveq_reading(dir, original, {"-d", out, archive});
    EXPECT_EQ(unpacked.status, 0) << unpacked.out << unpacked.err;
    EXPECT_EQ(tree_difference(read_tree(dir / out), tree), "") << unpacked.out;
    fs::remove_all(dir / out);
}

namespace {

// What a rebuild keeps of an entry, as one line: of a replaced entry its
// name and free bytes; of any other its record too.
std::string kept_fields(const TableEntry& entry, bool replaced, bool tail_free)
{
    std::string text = "name field of " + std::to_string(entry.name_field.size()) + " bytes " +
                       entry.name + ", marker " + std::to_string(entry.marker) + ", tail " +
                       (tail_free ? "free" : testing::PrintToString(entry.tail));
    if (!replaced) {
        text += ", flag " + std::to_string(entry.compressed) + ", size " +
                std::to_string(entry.size) + ", packed size " + std::to_string(entry.packed_size);
    }
    return text;
}

} // namespace

// The names of the "- NAME stored: why" lines of a rebuild's output.
std::set<std::string> stored_by_the_rebuild(const std::string& out)
{
    std::set<std::string> names;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        size_t cut = line.rfind(" stored: ");
        if (line.rfind("- ", 0) == 0 && cut != std::string::npos)
            names.insert(line.substr(2, cut - 2));
    }
    return names;
}

void expect_entries_kept(const LikeOriginal& original, const std::string& rebuilt,
                         const EntryFates& fates, const std::string& rebuild_out)
{
    std::set<std::string> stored = stored_by_the_rebuild(rebuild_out);
    ArchiveTable before = read_table(original.bytes, original.shape);
    ArchiveTable after;
    try {
        after = read_table(rebuilt, original.shape);
    } catch (const TableError& error) {
        ADD_FAILURE() << "the rebuilt table does not read as the original's shape: "
                      << error.what();
        return;
    }
    ASSERT_EQ(after.entries.size(), before.entries.size() - fates.removed.size() + fates.added);
    // An entry removed among the first three moves the window the reader's
    // probe for marker bytes looks through; the writer may then have to
    // change the uninterpreted bytes of the first two entries for the probe
    // to see the layout as it is.
    bool probe_window_moved = !fates.removed.empty() && *fates.removed.begin() < 3;
    size_t at = 0;
    for (size_t index = 0; index < before.entries.size(); ++index) {
        if (fates.removed.count(index) != 0)
            continue;
        const TableEntry& was = before.entries[index];
        bool tail_free = probe_window_moved && original.shape.extra_byte_layout && at < 2;
        const TableEntry& is = after.entries[at++];
        SCOPED_TRACE("entry " + std::to_string(index) + " '" + was.name + "'");
        bool replaced = fates.replaced.count(index) != 0 || stored.count(was.name) != 0;
        EXPECT_EQ(kept_fields(is, replaced, tail_free), kept_fields(was, replaced, tail_free));
        if (!replaced) {
            EXPECT_TRUE(is.packed == was.packed) << "its packed bytes changed";
        }
    }
}

} // namespace veqtest
