// The output tree of a run (see extract_expectations.h).
#include "extract_expectations.h"

#include "guarded_folder.h"

namespace veqtest {
namespace {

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

} // namespace veqtest
