#pragma once
// What an open handle tells about its file in the forms the platform layer
// speaks: times as nanoseconds since 1970, identity as volume serial + file
// index. Shared by the Win32 files that look at items through handles.

#include <windows.h>

#include <cstdint>

#include "platform/fs.hpp"

namespace tovik::platform::win32 {

// FILETIME and the LARGE_INTEGER times of FILE_BASIC_INFO count 100 ns steps
// from 1601; the difference to 1970 in those steps.
inline constexpr int64_t kEpochDifference = 116444736000000000LL;

inline int64_t nanoseconds(int64_t ticks) { return (ticks - kEpochDifference) * 100; }

inline int64_t nanoseconds(const FILETIME& t) {
    return nanoseconds(static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime));
}

inline FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
    return {info.dwVolumeSerialNumber, (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// What an item is by its attributes: every reparse point (symbolic link,
// junction, mount point) is a Link, never what it leads to.
inline FileKind kind_of(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return FileKind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::Directory;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return FileKind::Other;
    return FileKind::File;
}

}  // namespace tovik::platform::win32
