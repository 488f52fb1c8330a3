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
    if (!status) return Failure{status.take_error()};
    if (status->kind == FileKind::Missing) return Failure{os_error_message(ENOENT)};
    return status->kind == FileKind::Directory ? EntryShape::Folder : EntryShape::Single;
}

namespace {

// Empties and removes the folder `name` inside `parent`. Each level is opened
// with O_NOFOLLOW relative to the one above, so a folder swapped for a link
// while this runs is refused rather than followed.
int remove_folder_at(int parent, const char* name) {
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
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
            error = remove_folder_at(fd, child.c_str());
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
        const int error = remove_folder_at(AT_FDCWD, path.c_str());
        if (error) return Failure{os_error_message(error)};
        return ok_status();
    }
    if (::unlink(path.c_str()) != 0) return Failure{last_os_error_message()};
    return ok_status();
}

}  // namespace tovik::platform
