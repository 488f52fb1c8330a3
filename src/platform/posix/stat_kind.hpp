#pragma once
// What a stat result says an entry is, which one it is and when it changed,
// told the same way by every look that never follows a link.

#include <sys/stat.h>

#include <cstdint>

#include "platform/fs.hpp"

namespace tovik::platform::posix {

inline FileKind kind_of(mode_t mode) {
    if (S_ISLNK(mode)) return FileKind::Link;
    if (S_ISDIR(mode)) return FileKind::Directory;
    if (S_ISREG(mode)) return FileKind::File;
    return FileKind::Other;
}

// A stat time as nanoseconds since 1970.
inline int64_t nanoseconds(const struct timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + static_cast<int64_t>(t.tv_nsec);
}

inline FileIdentity identity_of(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

}  // namespace tovik::platform::posix
