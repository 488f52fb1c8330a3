#pragma once
// Telling a mount point by the mount it belongs to, not by its device: a
// bind mount of a folder of the same file system keeps the device number
// of the folder above it, so a walk that knows mounts only by a change of
// device walks straight into the folder mounted there.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovik::platform::posix {

struct MountPlace {
    bool mount_root = false;        // the item is the root of a mount
    std::optional<uint64_t> mount;  // the mount it lies in, where the kernel tells
};

// The item `name` inside the open folder `dirfd` (or a path with AT_FDCWD),
// a link at its end not followed; an empty name asks about `dirfd` itself.
// The kernel tells through statx (Linux 5.8 on); before that, the item's
// path is looked up among the mount points of /proc/self/mountinfo.
// 0 or the errno of the failed look.
int mount_place_at(int dirfd, const char* name, MountPlace& place);

// Whether `path` (absolute, as the process sees it) is a mount point
// according to the text of /proc/self/mountinfo.
bool mountinfo_lists(std::string_view mountinfo, std::string_view path);

// The same against this process's /proc/self/mountinfo: 0 or an errno.
int listed_mount_point(std::string_view path, bool& listed);

}  // namespace tovik::platform::posix
