/*
 * Maps a whole file read-only into memory. open makes a section from the file and a view of it,
 * then closes the file handle; the MappedFile keeps the section handle and the view until release.
 * An empty file gets neither and yields no data with size zero.
 */
#include "platform/mapped_file.hpp"

#include <windows.h>

#include <utility>

#include "platform/os_error.hpp"
#include "platform/win32/wide.hpp"

namespace tovik::platform {

// Resets every field after unmapping and closing, so a second call does nothing.
void MappedFile::release() {
    if (data_) UnmapViewOfFile(data_);
    if (mapping_) CloseHandle(reinterpret_cast<HANDLE>(mapping_));
    data_ = nullptr;
    size_ = 0;
    mapping_ = 0;
}

Result<MappedFile> MappedFile::open(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos) {
        return Failure{os_error_message(ERROR_INVALID_NAME)};
    }
    // Not shared for writing, so the open fails while another process has the file open to write.
    HANDLE file = CreateFileW(win32::widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Failure{last_os_error_message()};
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        const DWORD code = GetLastError();
        CloseHandle(file);
        return Failure{os_error_message(static_cast<int>(code))};
    }
    MappedFile out;
    // A section cannot be made for a file of zero length, so empty files skip mapping.
    if (size.QuadPart > 0) {
        HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (!mapping) {
            const DWORD code = GetLastError();
            CloseHandle(file);
            return Failure{os_error_message(static_cast<int>(code))};
        }
        // Stored before the view is made, so the mapping handle already belongs to out if mapping
        // fails below.
        out.mapping_ = reinterpret_cast<intptr_t>(mapping);
        const void* data = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
        if (!data) {
            const DWORD code = GetLastError();
            CloseHandle(file);
            return Failure{os_error_message(static_cast<int>(code))};
        }
        out.data_ = static_cast<const char*>(data);
        out.size_ = static_cast<size_t>(size.QuadPart);
    }
    // The section keeps the file's pages reachable without the file handle.
    CloseHandle(file);
    return out;
}

}  // namespace tovik::platform
