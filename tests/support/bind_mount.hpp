#pragma once
// A bind mount of a folder or a file for a POSIX test, made where the test
// runs as root (CI does) and always taken down again: the destructor
// detaches the mount wherever it has been moved to meanwhile, so a failing
// or moving test never leaves it behind.

#include <fcntl.h>
#include <unistd.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tovik::test {

class BindMount {
public:
    BindMount(const std::string& source, const std::string& target) {
        if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            error_ = std::strerror(errno);
            return;
        }
        // Held open on the mount's root (a folder or a file), which follows
        // it through renames.
        root_ = ::open(target.c_str(), O_PATH | O_CLOEXEC);
        if (root_ < 0) ::umount2(target.c_str(), MNT_DETACH);
    }
    ~BindMount() {
        if (root_ < 0) return;
        const std::string link = "/proc/self/fd/" + std::to_string(root_);
        std::string where(4096, '\0');
        const ssize_t got = ::readlink(link.c_str(), where.data(), where.size());
        ::close(root_);
        if (got > 0) ::umount2(where.substr(0, static_cast<size_t>(got)).c_str(), MNT_DETACH);
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;

    bool mounted() const { return root_ >= 0; }
    // Why mount refused, for the skip message.
    std::string skip_reason() const {
        return "a bind mount is not permitted here (" + error_ + "); this test needs root rights to mount";
    }

private:
    int root_ = -1;
    std::string error_ = "could not open the mounted folder";
};

}  // namespace tovik::test
