// Output folder fixtures and trees (see output_fixtures.h).
#include "output_fixtures.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "run_tool.h"

namespace veqtest {
namespace {

namespace fs = std::filesystem;

// A socket file at `path`, left behind by a listener that is gone.
void make_socket(const std::string& path)
{
    sockaddr_un address{};
    // sun_path is a fixed array that must also hold the closing null, so a path of its full size
    // or longer makes no socket at all rather than one under a cut name.
    if (path.size() >= sizeof address.sun_path)
        return;
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return;
    (void)bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // bind has created the file, and closing the descriptor does not remove it, so the name stays
    // with nobody listening.
    close(fd);
}

// Whether anything on the way to `path` below `out` is not a real folder.
bool obstacle_on_the_way(const std::string& out, const std::string& path)
{
    std::string at = out;
    std::vector<std::string> segments = split_path_segments(path);
    // Stops before the last segment: for "a/b/c" it looks at "a" and "a/b", and a path without "/"
    // has nothing to check. symlink_status does not follow links, so a link to a folder counts as
    // an obstacle too. A missing segment does not, as it can still be created.
    for (size_t index = 0; index + 1 < segments.size(); ++index) {
        at += "/" + segments[index];
        std::error_code failed;
        fs::file_status status = fs::symlink_status(at, failed);
        if (!failed && fs::exists(status) && !fs::is_directory(status))
            return true;
    }
    return false;
}

void make_output_fixture(const std::string& out, const OutputFixture& fixture)
{
    std::string path = out + "/" + fixture.path;
    std::error_code failed;
    // Has to come before create_directories, which would follow a link on the way and make folders
    // wherever it leads.
    if (fixture.path.empty() || obstacle_on_the_way(out, fixture.path))
        return;
    fs::create_directories(fs::path(path).parent_path(), failed);
    // `failed` is tested for create_directories before symlink_status overwrites it. A dangling
    // link counts as present here, so an earlier fixture is never replaced.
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

// SplitMix64, as the scenario generator uses.
struct Mix {
    uint64_t state;
    // Gives 0 to bound - 1. The bound must not be zero, since it is the divisor.
    uint32_t below(uint32_t bound)
    {
        uint64_t value = (state += 0x9E3779B97F4A7C15u);
        value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9u;
        value = (value ^ (value >> 27)) * 0x94D049BB133111EBu;
        return static_cast<uint32_t>((value ^ (value >> 31)) % bound);
    }
};

std::string folder_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A link's target, as stored: its own folder, a name beside it that may be
// a folder, a file or nothing, another entry's folder, or a folder outside
// the output folder.
std::string link_target(Mix& random, const std::string& link_path,
                        const std::vector<std::string>& paths, bool outside_links)
{
    static const char* const beside[] = {".", "d", "t", "sub", "f.txt", "nowhere"};
    // One "../" for each "/" leads from the link's folder back to the output folder: "a/b/link"
    // gives "../../".
    std::string up;
    for (char character : link_path)
        if (character == '/')
            up += "../";
    // 0 to 5 index `beside`, so its length and this limit go together; 6 and 7 take another
    // entry's folder, 8 and 9 the outside one if allowed.
    uint32_t choice = random.below(10);
    if (choice < 6)
        return beside[choice];
    if (choice < 8 || !outside_links) {
        std::string other = folder_of(paths[random.below(static_cast<uint32_t>(paths.size()))]);
        return other.empty() ? std::string("nowhere") : up + other;
    }
    return up + "../outer/vdir";
}

} // namespace

void make_output_fixtures(const std::string& out, const std::vector<OutputFixture>& fixtures)
{
    for (const OutputFixture& fixture : fixtures)
        make_output_fixture(out, fixture);
}

std::vector<OutputFixture> obstacles_for(const std::vector<std::string>& paths, uint64_t seed,
                                         bool posix_obstacles, bool outside_links)
{
    std::vector<OutputFixture> fixtures;
    // Without paths, the draws below would divide by zero.
    if (paths.empty())
        return fixtures;
    Mix random{seed};
    uint32_t count = 1 + random.below(4);
    // A round adds nothing when its path is skipped, and three fixtures in the last case. The
    // order of the draws decides what a seed gives, so an added or moved draw changes the fixtures
    // of existing seeds.
    for (uint32_t made = 0; made < count; ++made) {
        std::string path = paths[random.below(static_cast<uint32_t>(paths.size()))];
        // With its final "/" kept, "a/b/" would have "a/b" as its folder instead of "a".
        while (!path.empty() && path.back() == '/')
            path.pop_back();
        if (!folder_of(path).empty() && random.below(100) < 40)
            path = folder_of(path);
        if (path.empty() || path.back() == '.')
            continue;
        // A bound of 3 leaves only the file and folder cases within reach.
        switch (random.below(posix_obstacles ? 9 : 3)) {
        case 0:
            fixtures.push_back({OutputFixture::File, path, "old bytes\n"});
            break;
        case 1:
            fixtures.push_back({OutputFixture::Folder, path, ""});
            break;
        case 2:
            // For "a/b/c" a file takes the place of "a/b". A top-level entry has no folder to
            // block, so a folder that is not empty takes its own place.
            if (!folder_of(path).empty())
                fixtures.push_back({OutputFixture::File, folder_of(path), "in the way"});
            else
                fixtures.push_back({OutputFixture::Folder, path + "/held", ""});
            break;
        case 3:
        case 4:
        case 5:
            fixtures.push_back({OutputFixture::Link, path,
                                link_target(random, path, paths, outside_links)});
            break;
        case 6:
            fixtures.push_back({OutputFixture::Fifo, path, ""});
            break;
        case 7:
            fixtures.push_back({OutputFixture::Socket, path, ""});
            break;
        case 8:
            // Links that lead back into the output folder, so that one file
            // has two names.
            fixtures.push_back({OutputFixture::Link, "M", "."});
            // With these, "d/x", "L/x" and "M/d/x" are all the same file.
            fixtures.push_back({OutputFixture::Folder, "d", ""});
            fixtures.push_back({OutputFixture::Link, "L", "d"});
            break;
        }
    }
    return fixtures;
}

namespace {

void add_below(const std::string& root, const std::string& relative,
               std::map<std::string, std::string>* tree)
{
    std::error_code failed;
    // A folder that cannot be opened sets `failed` and yields no entries, so a missing root gives
    // an empty tree.
    for (const fs::directory_entry& entry :
         fs::directory_iterator(relative.empty() ? root : root + "/" + relative, failed)) {
        std::string name = entry.path().filename().string();
        std::string path = relative.empty() ? name : relative + "/" + name;
        // Reports the link itself, so a link such as "M" to "." is not entered and cannot make the
        // recursion endless.
        fs::file_status status = fs::symlink_status(entry.path(), failed);
        // The reference stays valid while the recursion adds entries, because std::map does not
        // move its elements.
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

} // namespace

std::map<std::string, std::string> tree_below(const std::string& root)
{
    std::map<std::string, std::string> tree;
    add_below(root, "", &tree);
    return tree;
}

std::string describe_tree(const std::map<std::string, std::string>& tree)
{
    std::string text;
    for (const auto& [path, what] : tree) {
        std::string shown = what;
        // The prefix is 6 characters long: "file: old bytes\n" has 16, so 10 bytes are shown. The
        // hash is cut to five digits at most, so different contents can, rarely, read the same;
        // compare the trees themselves for equality.
        if (what.rfind("file: ", 0) == 0)
            shown = "file of " + std::to_string(what.size() - 6) + " bytes, hash " +
                    std::to_string(std::hash<std::string>()(what) % 100000);
        text += "\n  " + path + " = " + shown;
    }
    return text;
}

} // namespace veqtest
