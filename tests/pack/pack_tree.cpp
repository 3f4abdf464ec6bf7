// Trees of files for the packer's tests (see pack_tree.h).
#include "pack_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace veqtest {

namespace fs = std::filesystem;

void write_tree(const std::string& root, const Tree& tree)
{
    for (const auto& [path, bytes] : tree) {
        fs::path full = fs::path(root) / path;
        // Makes the root too when a file lies directly in it; an empty tree creates nothing, so a
        // caller that needs an empty root makes it itself.
        fs::create_directories(full.parent_path());
        write_file(full.string(), bytes);
    }
}

// Records regular files only, so an empty folder leaves no trace in the result. Keys are relative
// with "/" on every platform, to match those of a Tree.
Tree read_tree(const std::string& root)
{
    Tree tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (item.is_regular_file())
            tree[fs::relative(item.path(), root).generic_string()] = read_file(item.path().string());
    }
    return tree;
}

std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    // Directory iteration has no specified order; callers compare with sorted lists.
    std::sort(names.begin(), names.end());
    return names;
}

ToolRun pack(const TempDir& dir, const std::vector<std::string>& arguments)
{
    ToolOptions options;
    options.working_directory = dir.path();
    ToolRun run = run_packer(arguments, options);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    return run;
}

void expect_archive_holds(const TempDir& dir, const std::string& archive, const Tree& tree)
{
    // An archive in a subfolder nests the output: "src/t.veq" unpacks into "unpacked-src/t.veq".
    const std::string out = "unpacked-" + archive;
    // A failed ASSERT below returns before the cleanup at the end, and files left from that would
    // count as unpacked.
    fs::remove_all(dir / out);
    fs::create_directories(dir / out);
    ToolOptions options;
    options.working_directory = dir.path();
    ToolRun tested = run_tool({"-t", archive}, options);
    ASSERT_EQ(tested.status, 0) << tested.out << tested.err;
    EXPECT_EQ(tested.err, "");
    ToolRun run = run_tool({"-d", out, archive}, options);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    // -t reads the archive as the extraction does: the same text, but for the
    // output folder it never enters.
    std::string extracted_text = run.out;
    size_t folder_line = extracted_text.find("- set output folder");
    // The count includes the newline: a line starting at 40 with its newline at 70 loses 31
    // characters.
    if (folder_line != std::string::npos)
        extracted_text.erase(folder_line, extracted_text.find('\n', folder_line) + 1 - folder_line);
    EXPECT_EQ(tested.out, extracted_text);
    Tree unpacked = read_tree(dir / out);
    // With equal counts, finding each expected path below also rules out extra files.
    EXPECT_EQ(unpacked.size(), tree.size());
    for (const auto& [path, bytes] : tree) {
        auto found = unpacked.find(path);
        if (found == unpacked.end()) {
            ADD_FAILURE() << "missing " << path;
            continue;
        }
        // EXPECT_EQ would print both contents on a mismatch, which can be megabytes.
        EXPECT_TRUE(found->second == bytes) << "content of " << path;
    }
    fs::remove_all(dir / out);
}

} // namespace veqtest
