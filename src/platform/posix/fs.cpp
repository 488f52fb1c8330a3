/*
 * Paths and files on POSIX systems: string-only helpers that split, join and compare paths,
 * stat-based queries, creation of files and folders that refuse a name already taken, appends,
 * whole or partial reads, removals and renames. Each function that hands a path to the system
 * first checks it for a NUL byte and refuses it with EINVAL, or answers false, since a C string
 * would end there and name another file. System errors become Failure values carrying the OS
 * message, and errno is saved before any close that could overwrite it. NewFile wraps a raw
 * descriptor kept in handle_, which its methods write, sync, read and close.
 */
#include "platform/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/environment.hpp"
#include "platform/fs_detail.hpp"
#include "platform/os_error.hpp"
#include "platform/posix/open_at.hpp"
#include "platform/posix/stat_kind.hpp"

namespace tovik::platform {

namespace {

Failure os_failure(int code) { return Failure{os_error_message(code)}; }
// Reads errno at the moment of the call, so it must run before any other system call can change
// it.
Failure last_failure() { return os_failure(errno); }

// Components of a path as they are read: separators and "." pieces passed
// over; `rooted` tells whether the path starts at the root.
struct Components {
    bool rooted = false;
    std::vector<std::string_view> parts;
};

// Pieces are taken verbatim, so ".." is kept, never resolved. Example "/a//./b/": rooted is true;
// the empty pieces around "//" and at the end, and ".", are dropped, leaving parts {"a", "b"}.
Components components_of(std::string_view path) {
    Components out;
    out.rooted = !path.empty() && path.front() == '/';
    size_t pos = 0;
    // The `<=` allows one more pass after the last separator, so the piece after it is seen; each
    // pass then jumps past the separator found.
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string_view::npos) next = path.size();
        std::string_view piece = path.substr(pos, next - pos);
        if (!piece.empty() && piece != ".") out.parts.push_back(piece);
        pos = next + 1;
    }
    return out;
}

// A string_view need not end in NUL, so a copy is made for c_str(); the temporary lives until the
// end of the full expression that uses it.
std::string c_path(std::string_view path) { return std::string(path); }

bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

}  // namespace

char preferred_separator() { return '/'; }
bool is_separator(char c) { return c == '/'; }

// A separator is added only when base does not already end in one: ("a/", "b") and ("a", "b") both
// give "a/b", and an empty base gives "b". The name is appended as is, even when absolute.
std::string join_path(std::string_view base, std::string_view name) {
    if (base.empty()) return std::string(name);
    std::string out(base);
    if (!is_separator(out.back())) out.push_back('/');
    out.append(name);
    return out;
}

bool is_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

// Trailing separators and "." are dropped, so "a/b/." gives "b"; "/" gives nothing, and so does a
// path ending in "..", which names no entry of its own.
std::optional<std::string> final_component(std::string_view path) {
    const Components c = components_of(path);
    if (c.parts.empty() || c.parts.back() == "..") return std::nullopt;
    return std::string(c.parts.back());
}

// Purely textual: ".." is not resolved, so the parent of "a/.." is "a". Example "/a/b/": end stops
// after "b", cut lands after "/a/", and keep drops that separator, giving "/a".
std::optional<std::string> parent_path(std::string_view path) {
    // Trailing separators and "." pieces do not count as components.
    size_t end = path.size();
    for (;;) {
        while (end > 0 && path[end - 1] == '/') --end;
        // The dot must be a whole piece: in "a." it is kept because the character before it is not
        // a separator.
        if (end >= 1 && path[end - 1] == '.' && (end == 1 || path[end - 2] == '/')) {
            --end;
            continue;
        }
        break;
    }
    if (end == 0) return std::nullopt;  // empty, or the root alone
    size_t cut = end;
    while (cut > 0 && path[cut - 1] != '/') --cut;
    // A single relative piece, such as "a": its parent is the current folder, given as an empty
    // string.
    if (cut == 0) return std::string();
    // Separators before the last piece are dropped but one is kept at the root: "/a" and "//a"
    // give "/", "x//a" gives "x".
    size_t keep = cut;
    while (keep > 1 && path[keep - 1] == '/') --keep;
    return std::string(path.substr(0, keep));
}

// Byte comparison: "a/" and "a" differ here, while same_components treats them as equal.
bool same_path(std::string_view a, std::string_view b) { return a == b; }

// Repeated separators and "." pieces are ignored, but ".." is not resolved and links are not
// followed, so "a/../b" and "b" differ.
bool same_components(std::string_view a, std::string_view b) {
    const Components ca = components_of(a);
    const Components cb = components_of(b);
    return ca.rooted == cb.rooted && ca.parts == cb.parts;
}

// realpath with a null buffer allocates the result with malloc, hence the free; it resolves links,
// "." and "..", and fails if any component is missing.
Result<std::string> canonical_path(std::string_view path) {
    if (has_nul(path)) return os_failure(EINVAL);
    char* resolved = ::realpath(c_path(path).c_str(), nullptr);
    if (!resolved) return last_failure();
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// Describes a link itself rather than its target. A missing entry, or a non-folder in the middle
// of the path, is no error: the LinkStatus comes back as constructed. The size is filled in only
// for regular files.
Result<LinkStatus> status_no_follow(std::string_view path) {
    if (has_nul(path)) return os_failure(EINVAL);
    struct stat st {};
    LinkStatus out;
    if (::lstat(c_path(path).c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return out;
        return last_failure();
    }
    out.kind = posix::kind_of(st.st_mode);
    if (out.kind == FileKind::File) out.size = static_cast<uint64_t>(st.st_size);
    out.identity = posix::identity_of(st);
    return out;
}

Status check_folder_usable(std::string_view path) {
    if (has_nul(path)) return os_failure(EINVAL);
    const int fd = ::open(c_path(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_failure();
    // Looking up "." inside needs the right to search the folder, which a
    // program started in it needs as well.
    struct stat st {};
    const int result = ::fstatat(fd, ".", &st, 0);
    // Saved before close, which may change errno.
    const int code = errno;
    ::close(fd);
    if (result != 0) return os_failure(code);
    return ok_status();
}

// Compares with the effective user id; any failure, a missing path included, answers false.
bool owned_by_current_user_no_follow(std::string_view path) {
    if (has_nul(path)) return false;
    struct stat st {};
    if (::lstat(c_path(path).c_str(), &st) != 0) return false;
    return st.st_uid == ::geteuid();
}

// Names come in the order readdir gives them, without "." and "..".
Result<std::vector<std::string>> list_folder(std::string_view path) {
    if (has_nul(path)) return os_failure(EINVAL);
    DIR* dir = ::opendir(c_path(path).c_str());
    if (!dir) return last_failure();
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error, setting errno only for the error, so
    // errno is cleared first to tell them apart.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") names.emplace_back(name);
    }
    const int code = errno;
    ::closedir(dir);
    if (code != 0) return os_failure(code);
    return names;
}

// Follows links, unlike status_no_follow: the device and inode are those of the final target.
Result<FileIdentity> file_identity(std::string_view path) {
    if (has_nul(path)) return os_failure(EINVAL);
    struct stat st {};
    if (::stat(c_path(path).c_str(), &st) != 0) return last_failure();
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// Any failure, including a denied search, reads as false; probe_exists separates a missing path
// from other errors.
bool path_exists(std::string_view path) {
    if (has_nul(path)) return false;
    struct stat st {};
    return ::stat(c_path(path).c_str(), &st) == 0;
}

Result<bool> probe_exists(std::string_view path) {
    if (has_nul(path)) return os_failure(EINVAL);
    struct stat st {};
    if (::stat(c_path(path).c_str(), &st) == 0) return true;
    // Only ENOENT counts as absent; ENOTDIR, for a file in the middle of the path, comes back as a
    // failure.
    if (errno == ENOENT) return false;
    return last_failure();
}

// Follows links, so a link to a folder counts as a folder.
bool is_directory(std::string_view path) {
    if (has_nul(path)) return false;
    struct stat st {};
    return ::stat(c_path(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Looks at the link itself, so a link whose target is gone still counts as existing.
bool exists_no_follow(std::string_view path) {
    if (has_nul(path)) return false;
    struct stat st {};
    return ::lstat(c_path(path).c_str(), &st) == 0;
}

// write may take fewer bytes than asked, so the loop keeps writing from where it stopped. Each
// call asks for at most INT_MAX bytes; a buffer of 3 GiB goes out in at least two calls.
Status NewFile::write_all(std::string_view bytes) {
    const int fd = static_cast<int>(handle_);
    while (!bytes.empty()) {
        const size_t chunk = bytes.size() < static_cast<size_t>(INT_MAX) ? bytes.size() : static_cast<size_t>(INT_MAX);
        const ssize_t written = ::write(fd, bytes.data(), chunk);
        if (written < 0) {
            if (errno == EINTR) continue;
            return last_failure();
        }
        // A write that takes nothing would otherwise repeat forever.
        if (written == 0) return Failure{"failed to write whole buffer"};
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return ok_status();
}

Status NewFile::sync() {
    while (::fsync(static_cast<int>(handle_)) != 0) {
        if (errno != EINTR) return last_failure();
    }
    return ok_status();
}

// Reads from the descriptor's current position up to its end, 64 KiB at a time.
Result<std::string> NewFile::read_to_end() {
    const int fd = static_cast<int>(handle_);
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return last_failure();
        }
        if (got == 0) return data;
        data.append(buffer, static_cast<size_t>(got));
    }
}

// handle_ is set to -1 before closing, so a second close does nothing and the descriptor is never
// closed twice.
Status NewFile::close() {
    if (handle_ == -1) return ok_status();
    const int fd = static_cast<int>(std::exchange(handle_, -1));
    // On Linux the descriptor is released even when close reports EINTR, so it counts as closed; a
    // retry could close a number reused meanwhile.
    if (::close(fd) != 0 && errno != EINTR) return last_failure();
    return ok_status();
}

namespace {

// Reports into `name_taken` whether `code` says something is already there.
int note_taken(int code, bool* name_taken) {
    // Only EEXIST marks the name as taken; the code is returned unchanged so the call can sit
    // inside os_failure.
    if (name_taken) *name_taken = code == EEXIST;
    return code;
}

Result<NewFile> create_file(std::string_view path, mode_t mode, bool* name_taken) {
    // Cleared first so that failures for any other reason, NUL included, leave it false.
    if (name_taken) *name_taken = false;
    if (has_nul(path)) return os_failure(EINVAL);
    // O_EXCL alone refuses a link at the path; O_NOFOLLOW says so twice.
    const int fd = ::open(c_path(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return os_failure(note_taken(errno, name_taken));
    return NewFile(static_cast<intptr_t>(fd));
}

Status make_directory(std::string_view path, mode_t mode, bool* name_taken) {
    if (name_taken) *name_taken = false;
    if (has_nul(path)) return os_failure(EINVAL);
    // mkdir never follows a link at the name: an existing link gives EEXIST too.
    if (::mkdir(c_path(path).c_str(), mode) != 0) return os_failure(note_taken(errno, name_taken));
    return ok_status();
}

}  // namespace

Result<NewFile> create_new_file(std::string_view path, bool* name_taken) { return create_file(path, 0666, name_taken); }

// 0600 here and 0700 for folders give no access to anyone but the owner, whatever the umask.
Result<NewFile> create_private_file(std::string_view path, bool* name_taken) {
    return create_file(path, 0600, name_taken);
}

Status create_new_directory(std::string_view path, bool* name_taken) { return make_directory(path, 0777, name_taken); }

Status create_private_directory(std::string_view path, bool* name_taken) {
    return make_directory(path, 0700, name_taken);
}

// Creates the file if missing and follows links; O_APPEND puts every write at the current end of
// the file.
Result<NewFile> open_for_append(std::string_view path) {
    if (has_nul(path)) return os_failure(EINVAL);
    const int fd = ::open(c_path(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return last_failure();
    return NewFile(static_cast<intptr_t>(fd));
}

// An empty optional, not a failure, means the name holds something other than a regular file: a
// link, a folder, a pipe, a socket or a device.
Result<std::optional<NewFile>> open_regular_for_append(std::string_view path) {
    if (has_nul(path)) return os_failure(EINVAL);
    // O_NONBLOCK: a pipe put at the name must not hold the open until a
    // writer comes; it is refused below.
    const int fd =
        ::open(c_path(path).c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        // A link at the name (O_NOFOLLOW), a folder, a socket or a device
        // without its driver.
        if (errno == ELOOP || errno == EISDIR || errno == ENXIO || errno == ENODEV) return std::optional<NewFile>();
        return last_failure();
    }
    NewFile file(static_cast<intptr_t>(fd));
    struct stat st {};
    if (::fstat(fd, &st) != 0) return last_failure();
    // A pipe or device that opened at once is refused here.
    if (!S_ISREG(st.st_mode)) return std::optional<NewFile>();
    const int flags = ::fcntl(fd, F_GETFL);
    // Writes to the regular file block as usual from now on.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return last_failure();
    return std::optional<NewFile>(std::move(file));
}

namespace {

// Reads an open file up to its end or `max_bytes`, and closes it.
Result<std::string> read_open_file(int fd, std::optional<uint64_t> max_bytes) {
    std::string data;
    // Room for the whole file up front: growing a buffer of megabytes step
    // by step copies it again and again.
    struct stat st {};
    // A prefix needs no more than its own length.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        data.reserve(
            static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), max_bytes.value_or(UINT64_MAX))));
    char buffer[65536];
    for (;;) {
        size_t want = sizeof buffer;
        if (max_bytes) {
            // With a limit of 100000 bytes the first read asks for 65536, the second for 34464,
            // and the loop then stops; a short read just means more passes.
            if (data.size() >= *max_bytes) break;
            want = static_cast<size_t>(std::min<uint64_t>(want, *max_bytes - data.size()));
        }
        const ssize_t got = ::read(fd, buffer, want);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            ::close(fd);
            return os_failure(code);
        }
        // A read of zero bytes marks the end of the file.
        if (got == 0) break;
        data.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return data;
}

}  // namespace

// With missing_ok a missing file gives an empty optional instead of a failure; every other error,
// ENOTDIR included, still fails. Links are followed.
Result<std::optional<std::string>> detail::read_whole_file(std::string_view path, bool missing_ok,
                                                           std::optional<uint64_t> max_bytes) {
    if (has_nul(path)) return os_failure(EINVAL);
    const int fd = ::open(c_path(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (missing_ok && errno == ENOENT) return std::optional<std::string>();
        return last_failure();
    }
    Result<std::string> data = read_open_file(fd, max_bytes);
    if (!data) return data.take_failure();
    return std::optional<std::string>(std::move(data.value()));
}

// A link at the last component comes back as Link, anything not regular as Other, and both carry
// no bytes; a folder is a failure with EISDIR.
Result<RegularFilePrefix> read_regular_file_prefix(std::string_view path, uint64_t max_bytes) {
    if (has_nul(path)) return os_failure(EINVAL);
    RegularFilePrefix out;
    // O_NONBLOCK: the open of a pipe returns at once instead of waiting for
    // a writer; O_NOCTTY: a terminal opened here never becomes ours.
    const int fd = ::open(c_path(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int code = errno;
        // ELOOP: a link at the end of the path. ENXIO: a socket, or a device
        // without its driver.
        if (code == ELOOP || code == ENXIO) {
            out.kind = code == ELOOP ? FileKind::Link : FileKind::Other;
            return out;
        }
        return os_failure(code);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int code = errno;
        ::close(fd);
        return os_failure(code);
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return os_failure(EISDIR);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        out.kind = FileKind::Other;
        return out;
    }
    // Reads of the file itself wait as any other read does.
    const int flags = ::fcntl(fd, F_GETFL);
    // A failing F_GETFL leaves the descriptor non-blocking.
    if (flags != -1) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    Result<std::string> data = read_open_file(fd, max_bytes);
    if (!data) return data.take_failure();
    out.kind = FileKind::File;
    // The whole file's size when opened: a size larger than bytes.size() tells that the prefix was
    // cut short.
    out.size = static_cast<uint64_t>(st.st_size);
    out.bytes = std::move(data.value());
    return out;
}

Result<std::string> read_link(std::string_view path) {
    if (has_nul(path)) return os_failure(EINVAL);
    // A relative path is looked up from the current folder.
    return posix::read_link_at(AT_FDCWD, c_path(path).c_str());
}

// readlinkat adds no NUL and cuts the target to the buffer, so the buffer doubles until the result
// fits with room to spare: a 300-byte target fills 256, then fits in 512 and is trimmed to 300.
Result<std::string> posix::read_link_at(int folder, const char* name) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t got = ::readlinkat(folder, name, target.data(), target.size());
        if (got < 0) return last_failure();
        // A result that fills the buffer may have been cut short.
        if (static_cast<size_t>(got) < target.size()) {
            target.resize(static_cast<size_t>(got));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// unlink removes a link itself, never its target; folders are refused.
Status remove_file(std::string_view path) {
    if (has_nul(path)) return os_failure(EINVAL);
    if (::unlink(c_path(path).c_str()) != 0) return last_failure();
    return ok_status();
}

Status remove_empty_directory(std::string_view path) {
    if (has_nul(path)) return os_failure(EINVAL);
    // Fails unless the folder is empty.
    if (::rmdir(c_path(path).c_str()) != 0) return last_failure();
    return ok_status();
}

Status rename_replace(std::string_view from, std::string_view to) {
    if (has_nul(from) || has_nul(to)) return os_failure(EINVAL);
    // An existing file at `to` is replaced in a single step.
    if (::rename(c_path(from).c_str(), c_path(to).c_str()) != 0) return last_failure();
    return ok_status();
}

Status rename_no_replace(std::string_view from, std::string_view to, bool* name_taken) {
    if (name_taken) *name_taken = false;
    if (has_nul(from) || has_nul(to)) return os_failure(EINVAL);
    if (::renameat2(AT_FDCWD, c_path(from).c_str(), AT_FDCWD, c_path(to).c_str(), RENAME_NOREPLACE) == 0) {
        return ok_status();
    }
    const int code = errno;
    // EINVAL and ENOSYS stand for a system or file system without RENAME_NOREPLACE; any other
    // error, EEXIST among them, is final.
    if (code != EINVAL && code != ENOSYS) return os_failure(note_taken(code, name_taken));
    // A file system without the no-replace move: a second name for a file,
    // which fails when the name is taken, then the first name goes.
    if (::link(c_path(from).c_str(), c_path(to).c_str()) != 0) return os_failure(note_taken(errno, name_taken));
    if (::unlink(c_path(from).c_str()) != 0) {
        const int unlink_code = errno;
        (void)::unlink(c_path(to).c_str());
        return os_failure(unlink_code);
    }
    return ok_status();
}

Status sync_directory(std::string_view path) {
    if (has_nul(path)) return os_failure(EINVAL);
    // An empty path stands for the current folder. Syncing a folder makes the entries created,
    // removed or renamed in it durable.
    const int fd = ::open(c_path(path.empty() ? std::string_view(".") : path).c_str(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_failure();
    int result = 0;
    while ((result = ::fsync(fd)) != 0 && errno == EINTR) {
    }
    const int code = errno;
    ::close(fd);
    if (result != 0) return os_failure(code);
    return ok_status();
}

Result<std::string> temp_folder() {
    std::string folder = get_env("TMPDIR").value_or("");
    // TMPDIR is used only when absolute. Trailing separators are trimmed but the root is kept:
    // "/var/tmp//" gives "/var/tmp", "/" stays "/".
    if (folder.empty() || folder.front() != '/') folder = "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

uint64_t current_process_id() { return static_cast<uint64_t>(::getpid()); }

}  // namespace tovik::platform
