#include "platform/file_lock.hpp"

#include <windows.h>

#include <thread>

#include "platform/os_error.hpp"
#include "platform/win32/wide.hpp"

namespace tovik::platform {

namespace {

// How often a wait for the lock looks again; a holder keeps it for one
// read and write of a small file, a few milliseconds.
constexpr std::chrono::milliseconds kRetry{5};

// Closing the handle releases its byte-range lock.
void close_handle(intptr_t handle) {
    if (handle != -1) CloseHandle(reinterpret_cast<HANDLE>(handle));
}

}  // namespace

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        close_handle(handle_);
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

FileLock::~FileLock() { close_handle(handle_); }

Result<std::optional<FileLock>> lock_file(std::string_view path, std::chrono::milliseconds wait) {
    if (path.empty() || path.find('\0') != std::string_view::npos) {
        return Failure{os_error_message(ERROR_INVALID_NAME)};
    }
    // Not inheritable (no security attributes): a git started meanwhile
    // must not keep the lock alive. A reparse point at the path is opened
    // itself, never followed.
    HANDLE h = CreateFileW(win32::widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Failure{last_os_error_message()};
    FileLock lock(reinterpret_cast<intptr_t>(h));
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        OVERLAPPED at{};
        if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            return std::optional<FileLock>(std::move(lock));
        }
        const DWORD code = GetLastError();
        if (code != ERROR_LOCK_VIOLATION) return Failure{os_error_message(static_cast<int>(code))};
        if (std::chrono::steady_clock::now() >= deadline) return std::optional<FileLock>();
        std::this_thread::sleep_for(kRetry);
    }
}

}  // namespace tovik::platform
