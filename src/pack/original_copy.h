// -L: the original copied beside the target while its entries are compared
// with the folder. A rebuild with nothing changed is the original byte for
// byte, so the copy then is the new archive, made while the comparison ran
// rather than after it. It is started only when the folder looks unchanged
// (every file there, of its entry's size), and discarded otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include "platform/platform.h"

class OriginalCopy {
public:
    OriginalCopy() = default;
    ~OriginalCopy() { discard(); }
    OriginalCopy(const OriginalCopy&) = delete;
    OriginalCopy& operator=(const OriginalCopy&) = delete;

    // Copies the `size` bytes of the original at `original_path` into a
    // temporary file in `folder`, on a thread of its own.
    void start(const std::string& original_path, const std::string& folder, uint64_t size);

    // Waits for the copy. True with the temporary file handed over when it
    // is complete; false with *error set (errno) when it could not be made,
    // or 0 when none was started.
    bool take(PlatformTempFile* temp, int* error);

    // Waits for the copy and throws it away.
    void discard();

private:
    // The copy itself, on the thread.
    void copy(const std::string& original_path, const std::string& folder, uint64_t size);

    std::thread thread_;
    PlatformTempFile temp_;
    int error_ = 0;
    bool started_ = false;
};
