#include "platform/item_metadata.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include "platform/os_error.hpp"
#include "platform/posix/mount_identity.hpp"
#include "platform/posix/open_at.hpp"
#include "platform/posix/stat_kind.hpp"

namespace tovik::platform {

namespace {

Failure os_failure(int code) { return Failure{os_error_message(code)}; }

bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

using posix::nanoseconds;

FileIdentity identity_of(const struct stat& st) { return posix::identity_of(st); }

}  // namespace

Result<ItemMetadata> item_metadata_no_follow(std::string_view path) {
    if (has_nul(path)) return os_failure(EINVAL);
    struct stat st {};
    ItemMetadata out;
    if (::lstat(std::string(path).c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return out;
        return os_failure(errno);
    }
    out.kind = posix::kind_of(st.st_mode);
    out.identity = identity_of(st);
    out.size = static_cast<uint64_t>(st.st_size);
    out.created_ns = nanoseconds(st.st_ctim);
    out.modified_ns = nanoseconds(st.st_mtim);
    out.read_only = (st.st_mode & S_IWUSR) == 0;
    // A file can be bind-mounted over another file as well as a folder over
    // a folder; a link is never the root of a mount (mounting follows it).
    if (out.kind == FileKind::Directory || out.kind == FileKind::File) {
        posix::MountPlace place;
        if (const int error = posix::mount_place_at(AT_FDCWD, std::string(path).c_str(), place)) {
            // Gone since the look above, like a missing item.
            if (error == ENOENT || error == ENOTDIR) return ItemMetadata{};
            return os_failure(error);
        }
        out.mount_point = place.mount_root;
    }
    return out;
}

std::string not_found_message() { return os_error_message(ENOENT); }

FileReader& FileReader::operator=(FileReader&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) ::close(static_cast<int>(handle_));
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

FileReader::~FileReader() {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
}

Result<size_t> FileReader::read(char* buffer, size_t size) {
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(handle_), buffer, size);
        if (got >= 0) return static_cast<size_t>(got);
        if (errno != EINTR) return os_failure(errno);
    }
}

Result<FileIdentity> FileReader::identity() const {
    struct stat st {};
    if (::fstat(static_cast<int>(handle_), &st) != 0) return os_failure(errno);
    return identity_of(st);
}

Result<FileReader> open_regular_file(std::string_view path) {
    if (has_nul(path)) return os_failure(EINVAL);
    return posix::open_regular_at(AT_FDCWD, std::string(path).c_str());
}

Result<FileReader> posix::open_regular_at(int folder, const char* name) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer for good. It changes nothing for a regular file.
    const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return os_failure(errno);
    FileReader reader(static_cast<intptr_t>(fd));
    struct stat st {};
    if (::fstat(fd, &st) != 0) return os_failure(errno);
    if (!S_ISREG(st.st_mode)) return os_failure(EINVAL);
    // A big file is read straight through; for a small one the hint would
    // cost more than it saves.
    if (st.st_size > (1 << 20)) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return reader;
}

Result<std::string> current_directory() {
    char* dir = ::getcwd(nullptr, 0);
    if (!dir) return os_failure(errno);
    std::string out(dir);
    std::free(dir);
    return out;
}

Result<std::string> executable_path() {
    std::string target(PATH_MAX, '\0');
    for (;;) {
        const ssize_t got = ::readlink("/proc/self/exe", target.data(), target.size());
        if (got < 0) return os_failure(errno);
        if (static_cast<size_t>(got) < target.size()) {
            target.resize(static_cast<size_t>(got));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

}  // namespace tovik::platform
