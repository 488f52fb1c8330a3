#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <sys/file.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/os_error.hpp"

namespace tovik::platform {

namespace {

// How often a wait for the lock looks again; a holder keeps it for one
// read and write of a small file, a few milliseconds.
constexpr std::chrono::milliseconds kRetry{5};

void close_fd(intptr_t handle) {
    if (handle != -1) ::close(static_cast<int>(handle));
}

}  // namespace

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        close_fd(handle_);
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

// Closing the last descriptor of the open file releases a flock.
FileLock::~FileLock() { close_fd(handle_); }

Result<std::optional<FileLock>> lock_file(std::string_view path, std::chrono::milliseconds wait) {
    if (path.find('\0') != std::string_view::npos) return Failure{os_error_message(EINVAL)};
    // Close-on-exec: a git started meanwhile must not keep the lock alive.
    const int fd = ::open(std::string(path).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Failure{last_os_error_message()};
    FileLock lock(static_cast<intptr_t>(fd));
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::optional<FileLock>(std::move(lock));
        const int code = errno;
        if (code == EINTR) continue;
        if (code != EWOULDBLOCK) return Failure{os_error_message(code)};
        if (std::chrono::steady_clock::now() >= deadline) return std::optional<FileLock>();
        std::this_thread::sleep_for(kRetry);
    }
}

}  // namespace tovik::platform
