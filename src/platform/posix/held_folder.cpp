/*
 * HeldFolder keeps one folder open by descriptor and does every lookup, read and removal relative
 * to it with the *at calls, so all of them reach that same folder even if its path is later
 * renamed or replaced. Names given must each be a single entry, never a path, and a link at the
 * last component is refused when a folder is opened. A handle of -1 holds nothing: moves hand the
 * descriptor over and leave -1 behind, and the destructor closes whatever is held.
 */
#include "platform/held_folder.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "platform/os_error.hpp"
#include "platform/posix/contained_removal.hpp"
#include "platform/posix/open_at.hpp"
#include "platform/posix/stat_kind.hpp"

namespace tovik::platform {

namespace {

Failure os_failure(int code) { return Failure{os_error_message(code)}; }

// A name of one entry inside the folder: never a path, so nothing but the
// held folder is ever looked in.
bool plain_name(std::string_view name) {
    // Refuses "", ".", "..", and anything holding a separator or NUL, so "a/b" and ".." both fail.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

using posix::nanoseconds;

EntryState state_of(const struct stat& st) {
    EntryState out;
    out.kind = posix::kind_of(st.st_mode);
    out.identity = posix::identity_of(st);
    out.size = static_cast<uint64_t>(st.st_size);
    out.modified_ns = nanoseconds(st.st_mtim);
    out.changed_ns = nanoseconds(st.st_ctim);
    return out;
}

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), identity_(other.identity_), path_(std::move(other.path_)) {}

// The self-move check keeps the descriptor from being closed and then taken back; any descriptor
// held before is closed.
HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) ::close(static_cast<int>(handle_));
        handle_ = std::exchange(other.handle_, -1);
        identity_ = other.identity_;
        path_ = std::move(other.path_);
    }
    return *this;
}

HeldFolder::~HeldFolder() {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
}

Result<HeldFolder> HeldFolder::open(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos) return os_failure(EINVAL);
    const int fd = ::open(std::string(path).c_str(), kFolderFlags);
    if (fd < 0) return os_failure(errno);
    HeldFolder folder;
    folder.handle_ = fd;
    struct stat st {};
    // On failure the local folder already holds fd, so its destructor closes it.
    if (::fstat(fd, &st) != 0) return os_failure(errno);
    folder.identity_ = state_of(st).identity;
    folder.path_ = std::string(path);
    return folder;
}

// An empty optional means the name is a link, not a folder, or missing.
Result<std::optional<HeldFolder>> HeldFolder::open_child(std::string_view name) const {
    if (!plain_name(name)) return os_failure(EINVAL);
    const int fd = ::openat(static_cast<int>(handle_), std::string(name).c_str(), kFolderFlags);
    if (fd < 0) {
        // A link there (ELOOP), anything but a folder, or nothing at all.
        if (errno == ELOOP || errno == ENOTDIR || errno == ENOENT) return std::optional<HeldFolder>();
        return os_failure(errno);
    }
    HeldFolder folder;
    folder.handle_ = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return os_failure(errno);
    folder.identity_ = state_of(st).identity;
    return std::optional<HeldFolder>(std::move(folder));
}

Result<EntryState> HeldFolder::entry(std::string_view name) const {
    if (!plain_name(name)) return os_failure(EINVAL);
    struct stat st {};
    if (::fstatat(static_cast<int>(handle_), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // A missing entry gives an EntryState left as constructed; a link is described itself,
        // never its target.
        if (errno == ENOENT) return EntryState{};
        return os_failure(errno);
    }
    return state_of(st);
}

Result<FileReader> HeldFolder::open_file(std::string_view name) const {
    if (!plain_name(name)) return os_failure(EINVAL);
    return posix::open_regular_at(static_cast<int>(handle_), std::string(name).c_str());
}

Result<std::string> HeldFolder::read_link(std::string_view name) const {
    if (!plain_name(name)) return os_failure(EINVAL);
    return posix::read_link_at(static_cast<int>(handle_), std::string(name).c_str());
}

// Only files and links are removed. False means the entry's state no longer equals expected, or it
// vanished before the unlink; true only when this call removed it.
Result<bool> HeldFolder::remove_if_unchanged(std::string_view name, const EntryState& expected) const {
    if (expected.kind != FileKind::File && expected.kind != FileKind::Link) return os_failure(EINVAL);
    Result<EntryState> now = entry(name);
    if (!now) return now.take_failure();
    if (!(*now == expected)) return false;
    if (::unlinkat(static_cast<int>(handle_), std::string(name).c_str(), 0) != 0) {
        if (errno == ENOENT) return false;
        return os_failure(errno);
    }
    return true;
}

Status HeldFolder::remove_empty_child(std::string_view name) const {
    if (!plain_name(name)) return os_failure(EINVAL);
    // A link there is refused with ENOTDIR, never followed.
    if (::unlinkat(static_cast<int>(handle_), std::string(name).c_str(), AT_REMOVEDIR) != 0) return os_failure(errno);
    return ok_status();
}

Status HeldFolder::remove_child_tree(std::string_view name) const {
    if (!plain_name(name)) return os_failure(EINVAL);
    // The helper returns an errno code, zero meaning the tree was removed.
    if (const int error = posix::remove_folder_contained_at(static_cast<int>(handle_), std::string(name).c_str()))
        return os_failure(error);
    return ok_status();
}

}  // namespace tovik::platform
