/*
 * These are the POSIX versions of the temporary-copy helpers. The temporary folder comes from
 * TMPDIR, with /tmp as the fallback. A private folder is made only after its parents exist. A new
 * file is created exclusively with owner-only rights and then filled by a write loop that retries.
 * Each failure is reported as the OS error form of the errno value at that point.
 */
#include "platform/temp_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/environment.hpp"
#include "platform/os_error.hpp"

namespace tovik::platform {

Result<std::string> temp_folder() {
    std::string folder = get_env("TMPDIR").value_or("");
    // An unset, empty or relative TMPDIR is not used, so the result is always an absolute path.
    if (folder.empty() || folder.front() != '/') folder = "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

namespace {

// mkdir -p for the parents of a path; an existing folder is fine.
int create_parents(const std::string& path) {
    // The search starts at index 1 so a leading slash yields no empty prefix. For "/a/b/c" the
    // prefixes tried are "/a" and "/a/b", and the last component is left to the caller.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        struct stat st {};
        // An existing entry is skipped without checking that it is a folder.
        if (::stat(prefix.c_str(), &st) == 0) continue;
        // EEXIST covers a folder that appeared between the stat and the mkdir.
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return errno;
    }
    return 0;
}

}  // namespace

Status create_private_folder(const std::string& path) {
    if (const int error = create_parents(path)) return Failure{os_error_message(error)};
    // Unlike its parents, the folder itself must be new: an existing one makes mkdir fail with
    // EEXIST.
    if (::mkdir(path.c_str(), 0700) != 0) return Failure{last_os_error_message()};
    return ok_status();
}

Status write_new_file(const std::string& path, std::string_view bytes) {
    // O_EXCL fails on any existing name and O_NOFOLLOW refuses a link at the last component. Mode
    // 0600 gives only this user access.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Failure{last_os_error_message()};
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A write interrupted by a signal before writing anything is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 leaves no errno to report, so EIO is reported instead.
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            return Failure{os_error_message(error)};
        }
        done += static_cast<size_t>(n);
    }
    // close can report a deferred write error, so a failed close fails the call.
    if (::close(fd) != 0) return Failure{last_os_error_message()};
    return ok_status();
}

bool path_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

unsigned long long process_id() { return static_cast<unsigned long long>(::getpid()); }

}  // namespace tovik::platform
