#pragma once
// An exclusive lock on a small file of its own beside a data file that
// several instances of the program share, so that reading that file,
// changing it and replacing it is one step for each of them. The lock is the
// system's (POSIX flock, Win32 LockFileEx): it goes with the process that
// holds it, so an instance that crashed leaves no stale lock behind, and
// readers that never take it (the credential helper) are never held up.
// Two locks on one file exclude each other also within one process.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "util/result.hpp"

namespace tovik::platform {

class FileLock {
public:
    FileLock() = default;
    FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();  // releases the lock

    explicit FileLock(intptr_t handle) : handle_(handle) {}

private:
    intptr_t handle_ = -1;  // fd on POSIX, HANDLE on Win32
};

// Opens the lock file at `path` (created when missing, never through a link
// at its end; its folder must exist) and takes its lock, waiting at most
// `wait` while someone else holds it. None when it was still held then; the
// failure text is the OS error form alone.
Result<std::optional<FileLock>> lock_file(std::string_view path, std::chrono::milliseconds wait);

}  // namespace tovik::platform
