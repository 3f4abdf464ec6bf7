// The original copied ahead (see original_copy.h).
#include "pack/original_copy.h"

#include <cerrno>
#include <new>
#include <system_error>

void OriginalCopy::start(const std::string& original_path, const std::string& folder,
                         uint64_t size)
{
    started_ = true;
    // The thread hands every failure over as error_, memory running out
    // included: nothing leaves it.
    auto copy_whole = [this, original_path, folder, size] {
        try {
            copy(original_path, folder, size);
        } catch (const std::bad_alloc&) {
            error_ = ENOMEM;
        }
    };
    // Without a thread to make the copy ahead, it is made now.
    try {
        thread_ = std::thread(copy_whole);
    } catch (const std::system_error&) {
        copy_whole();
    }
}

void OriginalCopy::copy(const std::string& original_path, const std::string& folder,
                        uint64_t size)
{
    if (platform_temp_create(folder.c_str(), &temp_) != 0) {
        error_ = errno;
        return;
    }
    int original = platform_open_read(original_path.c_str());
    if (original < 0) {
        error_ = errno;
        return;
    }
    bool write_failed = false;
    uint64_t copied = platform_copy_range(original, 0, temp_.fd, size, &write_failed);
    if (copied != size)
        error_ = write_failed && errno != 0 ? errno : EIO;
    (void)platform_close(original);
}

bool OriginalCopy::take(PlatformTempFile* temp, int* error)
{
    if (thread_.joinable())
        thread_.join();
    *error = started_ ? error_ : 0;
    if (!started_ || error_ != 0) {
        (void)platform_temp_discard(&temp_);
        return false;
    }
    *temp = std::move(temp_);
    return true;
}

void OriginalCopy::discard()
{
    if (thread_.joinable())
        thread_.join();
    (void)platform_temp_discard(&temp_);
}
