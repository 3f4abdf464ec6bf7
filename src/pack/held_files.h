// Descriptors and streams the packer opens, each closed by its holder when
// it goes: also when a failure unwinds past it, so that a failed run leaves
// nothing open, and no copy of a temporary file's descriptor is still open
// when the file is discarded (Windows removes no file that is open).
#pragma once

#include <cstdio>

#include <cerrno>
#include <string>

#include "pack/pack_messages.h"
#include "platform/platform.h"

class HeldDescriptor {
public:
    explicit HeldDescriptor(int fd = -1) : fd_(fd) {}
    ~HeldDescriptor() { close(); }
    HeldDescriptor(const HeldDescriptor&) = delete;
    HeldDescriptor& operator=(const HeldDescriptor&) = delete;

    // The descriptor, or -1 for none (an open that failed).
    int fd() const { return fd_; }

    // Holds `fd` instead, closing the one held before.
    void reset(int fd)
    {
        close();
        fd_ = fd;
    }

    void close()
    {
        if (fd_ >= 0)
            (void)platform_close(fd_);
        fd_ = -1;
    }

    // The descriptor, no longer held: its closing is the caller's.
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

class HeldStream {
public:
    explicit HeldStream(FILE* stream) : stream_(stream) {}
    ~HeldStream() { close(); }
    HeldStream(const HeldStream&) = delete;
    HeldStream& operator=(const HeldStream&) = delete;

    // The stream, or nullptr for none (an open that failed).
    FILE* get() const { return stream_; }

    void close()
    {
        if (stream_ != nullptr)
            fclose(stream_);
        stream_ = nullptr;
    }

private:
    FILE* stream_;
};

// The file at `path` opened for reading, held; a file that cannot be
// opened fails the run as a file that cannot be read.
inline HeldDescriptor open_held_for_reading(const std::string& path)
{
    int fd = platform_open_read(path.c_str());
    if (fd < 0)
        fail_pack(PackErrorKind::cannot_read, path, "cannot read %s (%s)", path.c_str(),
                  system_reason(errno));
    return HeldDescriptor(fd);
}
