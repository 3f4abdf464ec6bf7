// A folder for running the tool on hostile archives, built so that any write
// outside the output folder shows.
//
//   root/guard1/guard2/work/archive.veq   the archive under test
//                          /sentinel.txt  must keep its bytes
//                          /out/          the output folder (-d out)
//
// The tool runs in work/. The three folders above it hold nothing but the
// next one, so a path that climbs out of out/ by up to four levels lands
// where a check sees it.
#pragma once

#include <map>
#include <set>
#include <string>

#include "run_tool.h"

namespace veqtest {

class GuardedFolder {
public:
    // Also gives the sanitizers of the tool's builds their own exit statuses
    // (child_sanitizer_status.h), so a sanitizer report never passes for the
    // tool's status 1.
    GuardedFolder();

    const std::string& work() const { return work_; }
    std::string archive() const { return work_ + "/" + archive_name; }
    std::string output() const { return work_ + "/" + output_name; }

    // The names as the tool is given them, relative to work().
    static constexpr const char* archive_name = "archive.veq";
    static constexpr const char* output_name = "out";

    void write_archive(const std::string& bytes) const;

    // Empty when every guard folder, the sentinel and the archive are as they
    // were made; otherwise a description of what changed.
    std::string breaches() const;

    // Removes everything inside out/.
    void empty_output() const;

private:
    TempDir root_;
    std::string work_;
};

// Every regular file below `folder`, by path relative to it, with its bytes.
// Anything that is neither a regular file nor a directory is added to
// `problems`.
std::map<std::string, std::string> files_below(const std::string& folder, std::string* problems);

// Every directory below `folder`, by path relative to it.
std::set<std::string> directories_below(const std::string& folder);

} // namespace veqtest
