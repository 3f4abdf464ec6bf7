// The hidden names of temporary files (see hidden_names.h).
#include "platform/hidden_names.h"
#include "platform/platform_files.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <set>

std::string hidden_file_name(uint64_t process_id)
{
    static std::atomic<uint64_t> counter{0};
    uint64_t value = (process_id << 32) ^ static_cast<uint64_t>(time(nullptr)) ^
                     (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    // SplitMix64 finaliser: every input bit reaches every output bit.
    value ^= value >> 30;
    value *= 0xBF58476D1CE4E5B9ull;
    value ^= value >> 27;
    value *= 0x94D049BB133111EBull;
    value ^= value >> 31;
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = ".unveq-";
    for (int i = 0; i < 12; ++i) {
        name += letters[value % 36];
        value /= 36;
        if (value == 0)
            value = counter.fetch_add(1) + 1;
    }
    return name;
}

namespace {

// (An unnamed file needs none of this: the system drops it with its
// descriptor.)
std::mutex hidden_names_lock;
std::set<std::string>* hidden_names = nullptr;

} // namespace

void platform_remove_hidden_temp_files()
{
    std::lock_guard<std::mutex> guard(hidden_names_lock);
    if (hidden_names == nullptr)
        return;
    for (const std::string& name : *hidden_names)
        remove_hidden_file(name);
    hidden_names->clear();
}

void note_hidden_name(const std::string& path)
{
    std::lock_guard<std::mutex> guard(hidden_names_lock);
    if (hidden_names == nullptr) {
        // Never freed: atexit handlers may run after static destructors.
        hidden_names = new std::set<std::string>;
        atexit(platform_remove_hidden_temp_files);
    }
    hidden_names->insert(path);
}

void forget_hidden_name(std::string* path)
{
    {
        std::lock_guard<std::mutex> guard(hidden_names_lock);
        if (hidden_names != nullptr)
            hidden_names->erase(*path);
    }
    path->clear();
}

void discard_hidden_name(std::string* path)
{
    int saved_errno = errno;
    remove_hidden_file(*path);
    errno = saved_errno;
    forget_hidden_name(path);
}
