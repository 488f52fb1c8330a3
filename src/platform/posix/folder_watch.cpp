#include "platform/folder_watch.hpp"
#include "platform/folder_watch_detail.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace tovik::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kEvents =
    IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t kWatchFlags = kEvents | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// How long one take() may spend setting up watches; a big tree is set up
// over several takes instead of stalling the caller's frame.
constexpr std::chrono::milliseconds kSetupSlice{4};

// File systems whose changes made by other machines never reach inotify.
bool is_network_file_system(const char* path) {
    struct statfs info {};
    if (::statfs(path, &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0x6969UL:      // NFS
        case 0x517BUL:      // SMB
        case 0xFE534D42UL:  // SMB2
        case 0xFF534D42UL:  // CIFS
        case 0x65735546UL:  // FUSE (sshfs and the like)
        case 0x01021997UL:  // 9P
        case 0x5346414FUL:  // AFS
        case 0x00C36400UL:  // Ceph
        case 0x73757245UL:  // Coda
        case 0x47504653UL:  // GPFS
        case 0x0BD00BD0UL:  // Lustre
        case 0x564C:        // NCP
            return true;
        default: return false;
    }
}

std::string below(const std::string& folder, std::string_view name) {
    if (folder.empty()) return std::string(name);
    std::string out;
    out.reserve(folder.size() + 1 + name.size());
    out.append(folder);
    out.push_back('/');
    out.append(name);
    return out;
}

}  // namespace

struct FolderWatch::State {
    struct Folder {
        size_t root = 0;
        std::string path;  // below the root
    };

    std::vector<std::string> roots;
    WatchOptions options;
    int fd = -1;
    std::unordered_map<int, Folder> folders;
    std::vector<Folder> to_watch;  // found, not yet watched
    // Gave up: from now on every report is unreliable.
    bool broken = false;
    detail::ChangeCollector collected;

    std::string full_path(const Folder& folder) const {
        if (folder.path.empty()) return roots[folder.root];
        return roots[folder.root] + "/" + folder.path;
    }

    // Watches one folder and queues the folders inside it.
    void watch(const Folder& folder) {
        if (folders.size() >= options.folder_limit) {
            broken = true;
            return;
        }
        const std::string full = full_path(folder);
        const int wd = ::inotify_add_watch(fd, full.c_str(), kWatchFlags);
        if (wd < 0) {
            // Gone or replaced by a file since it was seen: its parent's
            // watch reports that. Anything else (the system's watch limit,
            // no permission), or a root that is not there, leaves changes
            // unseen.
            if ((errno != ENOENT && errno != ENOTDIR) || folder.path.empty()) broken = true;
            return;
        }
        folders[wd] = folder;
        const int dir_fd = ::open(full.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir_fd < 0) {
            if (errno != ENOENT && errno != ENOTDIR) broken = true;
            return;
        }
        struct stat own {};
        if (::fstat(dir_fd, &own) != 0) {
            ::close(dir_fd);
            broken = true;
            return;
        }
        DIR* dir = ::fdopendir(dir_fd);
        if (!dir) {
            ::close(dir_fd);
            broken = true;
            return;
        }
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            bool is_dir = entry->d_type == DT_DIR;
            bool other_device = false;
            if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_DIR) {
                struct stat child {};
                if (::fstatat(::dirfd(dir), entry->d_name, &child, AT_SYMLINK_NOFOLLOW) != 0) continue;
                is_dir = S_ISDIR(child.st_mode);
                other_device = child.st_dev != own.st_dev;
            }
            if (!is_dir) continue;
            Folder inner{folder.root, below(folder.path, name)};
            if (options.skip_inside && options.skip_inside(inner.root, inner.path)) continue;
            // A file system mounted inside the tree may be one whose changes
            // never reach this machine's watches.
            if (other_device && is_network_file_system(full_path(inner).c_str())) {
                broken = true;
                continue;
            }
            to_watch.push_back(std::move(inner));
        }
        ::closedir(dir);
    }

    void set_up_some() {
        const Clock::time_point until = Clock::now() + kSetupSlice;
        while (!to_watch.empty() && !broken) {
            Folder next = std::move(to_watch.back());
            to_watch.pop_back();
            watch(next);
            if (Clock::now() >= until) break;
        }
        if (broken) to_watch.clear();
    }

    // Stops watching a folder moved away and every folder below it; if it
    // was moved within the tree, its new place is watched afresh.
    void forget_below(size_t root, const std::string& path) {
        const std::string prefix = path + "/";
        for (auto it = folders.begin(); it != folders.end();) {
            const Folder& f = it->second;
            if (f.root == root && (f.path == path || f.path.compare(0, prefix.size(), prefix) == 0)) {
                ::inotify_rm_watch(fd, it->first);
                it = folders.erase(it);
            } else {
                ++it;
            }
        }
    }

    void read_events() {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0) {
                if (errno == EINTR) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) broken = true;
                return;
            }
            if (got == 0) return;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                handle(*event);
            }
        }
    }

    void handle(const inotify_event& event) {
        if (event.mask & IN_Q_OVERFLOW) {
            // Folders made meanwhile may be unwatched too: look again.
            collected.missed();
            for (size_t root = 0; root < roots.size(); ++root) to_watch.push_back({root, std::string()});
            return;
        }
        const auto found = folders.find(event.wd);
        if (found == folders.end()) return;
        const Folder folder = found->second;
        if (event.mask & (IN_IGNORED | IN_UNMOUNT | IN_DELETE_SELF | IN_MOVE_SELF)) {
            if (event.mask & IN_IGNORED) folders.erase(found);
            // Without its root the watch sees nothing more.
            if (folder.path.empty()) broken = true;
            return;
        }
        const std::string_view name = event.len ? std::string_view(event.name) : std::string_view();
        std::string path = name.empty() ? folder.path : below(folder.path, name);
        if (event.mask & IN_ISDIR) {
            if (event.mask & IN_MOVED_FROM) forget_below(folder.root, path);
            if ((event.mask & (IN_CREATE | IN_MOVED_TO)) &&
                !(options.skip_inside && options.skip_inside(folder.root, path))) {
                to_watch.push_back({folder.root, path});
            }
        }
        collected.note(folder.root, std::move(path));
    }
};

FolderWatch::FolderWatch(std::vector<std::string> roots, WatchOptions options) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.roots = std::move(roots);
    s.options = std::move(options);
    s.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (s.fd < 0) {
        s.broken = true;
        return;
    }
    for (size_t root = 0; root < s.roots.size(); ++root) {
        if (is_network_file_system(s.roots[root].c_str())) s.broken = true;
        s.to_watch.push_back({root, std::string()});
    }
}

FolderWatch::~FolderWatch() {
    if (state_->fd >= 0) ::close(state_->fd);
}

WatchReport FolderWatch::take() {
    State& s = *state_;
    if (s.broken) {
        // Nothing to read that could matter: the answer is always the same.
        s.to_watch.clear();
        return WatchReport{{}, true};
    }
    // Changes made before a folder's watch was set are unseen: until every
    // folder is watched, and in the report of the take that finished it,
    // the watch cannot vouch for what it did not see.
    const bool set_up_before = s.to_watch.empty();
    s.read_events();
    // Folders that appeared are watched now, and their insides as they are
    // now are covered by the change reported for the folder itself.
    s.set_up_some();
    return s.collected.finish(s.broken || !set_up_before || !s.to_watch.empty());
}

}  // namespace tovik::platform
