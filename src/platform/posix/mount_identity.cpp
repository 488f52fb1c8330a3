/*
 * Tells whether an item is the root of a mount and which mount it lies in. mount_place_at asks the
 * kernel through statx. Where statx is missing, refused or reports no mount-root attribute, it
 * falls back: the item is opened with O_PATH, its path is read back from /proc/self/fd, and that
 * path is looked for among the mount points parsed from /proc/self/mountinfo. The fallback leaves
 * the mount id empty.
 */
#include "platform/posix/mount_identity.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace tovik::platform::posix {

namespace {

// The mountinfo form of a path: space, tab, line feed and backslash as
// three octal digits behind a backslash.
std::string unescape_mount_path(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // An escape counts only with three octal digits after the backslash; otherwise the
        // backslash is copied as it is. Example: \040 gives (0<<6)|(4<<3)|0 = 32, a space.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string_view digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string_view::npos) {
                out += static_cast<char>(((digits[0] - '0') << 6) | ((digits[1] - '0') << 3) | (digits[2] - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// Where the open item `fd` stands, as this process sees the file tree.
int path_of_open_item(int fd, std::string& path) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    path.assign(4096, '\0');
    for (;;) {
        const ssize_t got = ::readlink(link.c_str(), path.data(), path.size());
        if (got < 0) return errno;
        // readlink cannot tell a full buffer from a cut one, so a result that fills the buffer
        // doubles it from 4096 and reads again.
        if (static_cast<size_t>(got) < path.size()) {
            path.resize(static_cast<size_t>(got));
            return 0;
        }
        path.resize(path.size() * 2);
    }
}

int read_all(const char* path, std::string& text) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // End of file returns 0 with all text appended, and a read error returns its errno; the
        // descriptor is closed either way.
        if (got <= 0) {
            const int error = got < 0 ? errno : 0;
            ::close(fd);
            return error;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
}

int mount_place_from_mountinfo(int dirfd, const char* name, MountPlace& place) {
    int fd = dirfd;
    // An empty name means dirfd itself, which is used as is and so is not closed here.
    if (*name) {
        fd = ::openat(dirfd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return errno;
    }
    std::string path;
    const int error = path_of_open_item(fd, path);
    if (*name) ::close(fd);
    if (error) return error;
    place.mount.reset();
    return listed_mount_point(path, place.mount_root);
}

}  // namespace

bool mountinfo_lists(std::string_view mountinfo, std::string_view path) {
    size_t pos = 0;
    while (pos < mountinfo.size()) {
        size_t end = mountinfo.find('\n', pos);
        if (end == std::string_view::npos) end = mountinfo.size();
        const std::string_view line = mountinfo.substr(pos, end - pos);
        pos = end + 1;
        // Mount id, parent id, device, root within its file system, mount point.
        size_t start = 0;
        // Skips four space-separated fields so that start lands on the fifth, the mount point: in
        // "36 25 8:1 / /home rw" it lands on /home.
        for (int field = 0; field < 4 && start != std::string_view::npos; ++field) {
            start = line.find(' ', start);
            if (start != std::string_view::npos) ++start;
        }
        if (start == std::string_view::npos) continue;
        const std::string_view point = line.substr(start, line.find(' ', start) - start);
        if (unescape_mount_path(point) == path) return true;
    }
    return false;
}

int listed_mount_point(std::string_view path, bool& listed) {
    std::string text;
    if (const int error = read_all("/proc/self/mountinfo", text)) return error;
    listed = mountinfo_lists(text, path);
    return 0;
}

int mount_place_at(int dirfd, const char* name, MountPlace& place) {
    struct statx st {};
    // AT_EMPTY_PATH lets an empty name ask about dirfd itself, and AT_NO_AUTOMOUNT keeps the look
    // from triggering an automount.
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name ? 0 : AT_EMPTY_PATH);
    if (::statx(dirfd, name, flags, STATX_TYPE | STATX_MNT_ID, &st) != 0) {
        // A kernel without statx, or a sandbox that refuses it.
        if (errno != ENOSYS && errno != EPERM) return errno;
        return mount_place_from_mountinfo(dirfd, name, place);
    }
    if (!(st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)) return mount_place_from_mountinfo(dirfd, name, place);
    place.mount_root = (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    // The mount id is set only where stx_mask says the kernel filled it.
    if (st.stx_mask & STATX_MNT_ID) {
        place.mount = st.stx_mnt_id;
    } else {
        place.mount.reset();
    }
    return 0;
}

}  // namespace tovik::platform::posix
