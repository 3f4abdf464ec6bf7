// A small tmpfs mounted over a folder for the lifetime of the object, when
// the tests may mount one (as root, with the right to mount): a full disk
// that both builds of the tool see as such, the Windows one under Wine too.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace veqtest {

class SmallDisk {
public:
    // `size` as mount takes it: "64k", "16m".
    SmallDisk(const std::string& path, const std::string& size) : path_(path)
    {
        const std::string options = "size=" + size;
        mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
        error_ = mounted_ ? "" : strerror(errno);
    }
    ~SmallDisk()
    {
        if (mounted_)
            umount2(path_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    // Makes the mounted disk read-only, with what it holds kept; false when
    // the system refuses.
    bool remount_read_only()
    {
        return mounted_ && mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                                 nullptr) == 0;
    }
    const std::string& error() const { return error_; }

private:
    std::string path_;
    bool mounted_ = false;
    std::string error_;
};

} // namespace veqtest
