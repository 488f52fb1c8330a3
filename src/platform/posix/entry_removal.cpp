#include "platform/entry_removal.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/fs.hpp"
#include "platform/os_error.hpp"

namespace tovik::platform {

Result<EntryShape> entry_shape(const std::string& path) {
    Result<LinkStatus> status = status_no_follow(path);
    if (!status) return status.take_failure();
    if (status->kind == FileKind::Missing) return Failure{os_error_message(ENOENT)};
    return status->kind == FileKind::Directory ? EntryShape::Folder : EntryShape::Single;
}

namespace {

// Empties and removes the folder `name` inside `parent`. Each level is opened
// with O_NOFOLLOW relative to the one above, so a folder swapped for a link
// while this runs is refused rather than followed. With `device`, a folder of
// another file system (a mount point) is refused too and stays, and a folder
// whose owner may not change it is given that right first (on the open
// folder itself, never through its name).
int remove_folder_at(int parent, const char* name, const dev_t* device) {
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    if (device) {
        struct stat own {};
        const int error = ::fstat(fd, &own) != 0 ? errno : own.st_dev != *device ? EXDEV : 0;
        if (error) {
            ::close(fd);
            return error;
        }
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
            error = remove_folder_at(fd, child.c_str(), device);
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
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return Failure{last_os_error_message()};
    if (!S_ISDIR(st.st_mode)) return Failure{os_error_message(ENOTDIR)};
    const dev_t device = st.st_dev;
    const int error = remove_folder_at(AT_FDCWD, path.c_str(), &device);
    if (error) return Failure{os_error_message(error)};
    return ok_status();
}

}  // namespace tovik::platform
