// The guarded folder of the hostile-archive runs (see guarded_folder.h).
#include "guarded_folder.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "child_sanitizer_status.h"

namespace veqtest {
namespace {

namespace fs = std::filesystem;

const char sentinel_name[] = "sentinel.txt";
const char sentinel_bytes[] = "written by the test; the tool must never change it\n";
// Nested from the outside in, so the order matters: the constructor creates the folders in this
// order and breaches() walks down the same way. The last name becomes the working folder.
const char* const guard_names[] = {"guard1", "guard2", "work"};

std::set<std::string> names_in(const std::string& folder)
{
    std::set<std::string> names;
    std::error_code error;
    // With the error code, a folder that is missing or can't be opened yields an empty set instead
    // of an exception, and breaches() then reports it as a mismatch.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        names.insert(entry.path().filename().string());
    return names;
}

std::string join(const std::set<std::string>& names)
{
    std::string joined;
    for (const std::string& name : names)
        joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

// Reads `path` into `bytes` when it is a regular file (not a link to one).
bool regular_file_bytes(const std::string& path, std::string* bytes)
{
    std::error_code error;
    // symlink_status looks at the link itself, so a sentinel replaced by a link counts as changed
    // even if the target holds the same bytes.
    if (!fs::is_regular_file(fs::symlink_status(path, error)))
        return false;
    *bytes = read_file(path);
    return true;
}

} // namespace

GuardedFolder::GuardedFolder()
{
    give_sanitizers_their_own_status();
    std::string folder = root_.path();
    for (const char* name : guard_names) {
        folder += "/";
        folder += name;
        // create_directory makes one level only, so each parent has to exist before the next name
        // is appended.
        fs::create_directory(folder);
    }
    work_ = folder;
    fs::create_directory(output());
    write_file(work_ + "/" + sentinel_name, sentinel_bytes);
    // The empty archive puts the name in place, since breaches() expects it even when a test
    // writes no archive of its own.
    write_archive("");
}

void GuardedFolder::write_archive(const std::string& bytes) const
{
    write_file(archive(), bytes);
}

std::string GuardedFolder::breaches() const
{
    std::string report;
    std::string folder = root_.path();
    for (const char* name : guard_names) {
        std::set<std::string> found = names_in(folder);
        // Exact equality catches both an extra name and a missing one: the root may hold only
        // guard1, guard1 only guard2, and guard2 only work.
        if (found != std::set<std::string>{name})
            report += folder + " holds " + join(found) + "\n";
        folder += "/";
        folder += name;
    }
    std::set<std::string> expected_work = {archive_name, output_name, sentinel_name};
    std::set<std::string> found_work = names_in(work_);
    if (found_work != expected_work)
        report += work_ + " holds " + join(found_work) + "\n";
    std::string sentinel;
    if (!regular_file_bytes(work_ + "/" + sentinel_name, &sentinel) || sentinel != sentinel_bytes)
        report += "the sentinel file changed\n";
    std::error_code error;
    // A link to a directory fails here too, because it is not followed.
    if (!fs::is_directory(fs::symlink_status(output(), error)))
        report += "the output folder is no longer a plain directory\n";
    return report;
}

void GuardedFolder::empty_output() const
{
    // names_in returns a finished set, so the removals don't disturb a running iteration. The
    // output folder itself stays.
    for (const std::string& name : names_in(output()))
        fs::remove_all(output() + "/" + name);
}

std::map<std::string, std::string> files_below(const std::string& folder, std::string* problems)
{
    std::map<std::string, std::string> files;
    // Throws if the folder is missing, and doesn't descend into linked directories.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        std::string relative = fs::relative(entry.path(), folder).string();
        // A link is reported as a problem, never read through to its target.
        fs::file_status status = entry.symlink_status();
        if (fs::is_regular_file(status))
            files[relative] = read_file(entry.path().string());
        else if (!fs::is_directory(status))
            *problems += "not a file or directory: " + relative + "\n";
    }
    return files;
}

std::set<std::string> directories_below(const std::string& folder)
{
    std::set<std::string> directories;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        // Parents are listed as well: dir/aab/out gives "dir", "dir/aab" and "dir/aab/out". Links
        // to directories are left out.
        if (fs::is_directory(entry.symlink_status()))
            directories.insert(fs::relative(entry.path(), folder).string());
    }
    return directories;
}

} // namespace veqtest
