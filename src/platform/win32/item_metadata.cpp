/*
 * Reads what the Win32 layer needs about single items and the running process: metadata of an item
 * opened as itself, a read-only file wrapped in FileReader, the current folder and the
 * executable's path. FileReader owns the handle it is given and closes it on destruction or move
 * assignment, so a return after it is built still closes the handle.
 */
#include "platform/item_metadata.hpp"

#include <windows.h>

#include <utility>

#include "platform/os_error.hpp"
#include "platform/win32/handle_info.hpp"
#include "platform/win32/wide.hpp"

namespace tovik::platform {

namespace {

Failure os_failure(DWORD code) { return Failure{os_error_message(static_cast<int>(code))}; }

bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// The errors that say nothing is there: a missing file, folder, drive,
// network path or share.
bool is_not_found(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_DRIVE ||
           code == ERROR_BAD_NETPATH || code == ERROR_BAD_NET_NAME;
}

using win32::identity_of;
using win32::nanoseconds;

}  // namespace

// A missing file, folder, drive or share is no failure: the ItemMetadata comes back as it was
// default-constructed, and any other open error fails.
Result<ItemMetadata> item_metadata_no_follow(std::string_view path) {
    if (path.empty() || has_nul(path)) return os_failure(ERROR_INVALID_NAME);
    // The reparse point itself is opened, never what it leads to.
    HANDLE h = CreateFileW(win32::widen(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    ItemMetadata out;
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (is_not_found(code)) return out;
        return os_failure(code);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL ok = GetFileInformationByHandle(h, &info);
    // The error is taken before CloseHandle, which may change the last error.
    const DWORD code = GetLastError();
    CloseHandle(h);
    if (!ok) return os_failure(code);
    out.kind = win32::kind_of(info.dwFileAttributes);
    out.identity = identity_of(info);
    out.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    out.created_ns = nanoseconds(info.ftCreationTime);
    out.modified_ns = nanoseconds(info.ftLastWriteTime);
    // Only the attribute is reported, not whether access rights allow writing.
    out.read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    return out;
}

std::string not_found_message() { return os_error_message(ERROR_FILE_NOT_FOUND); }

FileReader& FileReader::operator=(FileReader&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
        // The source is left at -1, so only one of the two destructors closes the handle.
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

FileReader::~FileReader() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

Result<size_t> FileReader::read(char* buffer, size_t size) {
    DWORD got = 0;
    // ReadFile takes a DWORD count; a request of 2^32 + 5 bytes cast directly would ask for 5, so
    // each call asks for at most 2^30 and the caller reads again for the rest.
    const DWORD want = size < 0x40000000u ? static_cast<DWORD>(size) : 0x40000000u;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, want, &got, nullptr)) return os_failure(GetLastError());
    return static_cast<size_t>(got);
}

// Asked of the open handle, so it names the file actually being read even if its path now names
// another.
Result<FileIdentity> FileReader::identity() const {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle_), &info)) return os_failure(GetLastError());
    return identity_of(info);
}

Result<FileReader> open_regular_file(std::string_view path) {
    if (path.empty() || has_nul(path)) return os_failure(ERROR_INVALID_NAME);
    // Without backup semantics a folder fails to open, and without FILE_FLAG_OPEN_REPARSE_POINT a
    // link is followed to what it leads to.
    HANDLE h = CreateFileW(win32::widen(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return os_failure(GetLastError());
    // Wrapped before the type check so the refusal below closes the handle; a device such as a
    // console could block a read.
    FileReader reader(reinterpret_cast<intptr_t>(h));
    if (GetFileType(h) != FILE_TYPE_DISK) return os_failure(ERROR_INVALID_FUNCTION);
    return reader;
}

Result<std::string> current_directory() {
    // With no buffer the call returns the length needed including the terminating null.
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) return os_failure(GetLastError());
    std::wstring buffer(needed, L'\0');
    const DWORD n = GetCurrentDirectoryW(needed, buffer.data());
    // The second call counts without the null, so n at or above needed means the folder became
    // longer between the two calls.
    if (n == 0 || n >= needed) return os_failure(GetLastError());
    buffer.resize(n);
    return win32::narrow(buffer);
}

Result<std::string> executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return os_failure(GetLastError());
        // A path that fills the buffer may be cut short: with 260 slots and a 300-character path n
        // is 260, the buffer grows to 520 and the next call returns 300.
        if (n < buffer.size()) {
            buffer.resize(n);
            return win32::narrow(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace tovik::platform
