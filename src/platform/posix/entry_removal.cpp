#include "platform/entry_removal.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/fs.hpp"
#include "platform/os_error.hpp"
#include "platform/posix/contained_removal.hpp"
#include "platform/posix/mount_identity.hpp"

namespace tovik::platform {

Result<EntryShape> entry_shape(const std::string& path) {
    Result<LinkStatus> status = status_no_follow(path);
    if (!status) return status.take_failure();
    if (status->kind == FileKind::Missing) return Failure{os_error_message(ENOENT)};
    return status->kind == FileKind::Directory ? EntryShape::Folder : EntryShape::Single;
}

namespace {

// What a contained removal holds every level to: the device and, where the
// kernel tells, the mount of the folder it started in.
struct Containment {
    dev_t device;
    std::optional<uint64_t> mount;
};

// EXDEV when the open folder `fd` is the root of a mount or, for a
// contained removal, lies on another device or in another mount than the
// folder the removal started in.
int refuse_other_mount(int fd, const struct stat& own, const Containment* contained) {
    posix::MountPlace place;
    if (const int error = posix::mount_place_at(fd, "", place)) return error;
    if (place.mount_root) return EXDEV;
    if (contained && (own.st_dev != contained->device || (contained->mount && place.mount != contained->mount)))
        return EXDEV;
    return 0;
}

// Empties and removes the folder `name` inside `parent`. Each level is opened
// with O_NOFOLLOW relative to the one above, so a folder swapped for a link
// while this runs is refused rather than followed, and a mount point is
// never entered: it stays, with everything mounted there. With `contained`,
// a folder of another device or mount is refused too, and a folder whose
// owner may not change it is given that right first (on the open folder
// itself, never through its name).
int remove_folder_at(int parent, const char* name, const Containment* contained) {
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat own {};
    int refused = ::fstat(fd, &own) != 0 ? errno : refuse_other_mount(fd, own, contained);
    if (refused) {
        ::close(fd);
        return refused;
    }
    if (contained) {
        constexpr mode_t kOwnerWrite = S_IWUSR | S_IXUSR | S_IRUSR;
        if ((own.st_mode & kOwnerWrite) != kOwnerWrite) (void)::fchmod(fd, (own.st_mode & 07777) | kOwnerWrite);
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    int error = 0;
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    if (errno != 0) error = errno;
    for (const std::string& child : names) {
        if (error) break;
        struct stat st {};
        if (::fstatat(fd, child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            error = errno;
        } else if (S_ISDIR(st.st_mode)) {
            error = remove_folder_at(fd, child.c_str(), contained);
        } else if (::unlinkat(fd, child.c_str(), 0) != 0) {
            error = errno;
        }
    }
    ::closedir(dir);
    if (error) return error;
    if (::unlinkat(parent, name, AT_REMOVEDIR) != 0) return errno;
    return 0;
}

}  // namespace

Status remove_entry(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return Failure{last_os_error_message()};
    if (S_ISDIR(st.st_mode)) {
        const int error = remove_folder_at(AT_FDCWD, path.c_str(), nullptr);
        if (error) return Failure{os_error_message(error)};
        return ok_status();
    }
    if (::unlink(path.c_str()) != 0) return Failure{last_os_error_message()};
    return ok_status();
}

Status remove_folder_contained(const std::string& path) {
    if (const int error = posix::remove_folder_contained_at(AT_FDCWD, path.c_str())) {
        return Failure{os_error_message(error)};
    }
    return ok_status();
}

}  // namespace tovik::platform

namespace tovik::platform::posix {

int remove_folder_contained_at(int parent, const char* name) {
    struct stat st {};
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    MountPlace place;
    if (const int error = mount_place_at(parent, name, place)) return error;
    const Containment contained{st.st_dev, place.mount};
    return remove_folder_at(parent, name, &contained);
}

}  // namespace tovik::platform::posix
