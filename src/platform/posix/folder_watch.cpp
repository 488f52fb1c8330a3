#include "platform/folder_watch.hpp"
#include "platform/folder_watch_detail.hpp"
#include "platform/fs.hpp"
#include "util/text.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>

namespace tovik::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kEvents =
    IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t kWatchFlags = kEvents | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// How long one take() may spend setting up watches; a big tree, and a big
// folder, is set up over several takes instead of stalling the caller's
// frame.
constexpr std::chrono::milliseconds kSetupSlice{4};
// The clock is read once per this many entries listed.
constexpr size_t kEntriesPerClockRead = 64;

// The kernel's default per-user limit before it came to scale with memory.
constexpr size_t kOldestDefaultUserWatches = 8192;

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
    // A watched folder whose entries are being read, over as many takes as
    // it needs.
    struct Listing {
        Folder folder;
        DIR* dir = nullptr;
        dev_t device = 0;
    };

    std::vector<std::string> roots;
    WatchOptions options;
    size_t folder_limit = 0;
    int fd = -1;
    std::unordered_map<int, Folder> folders;
    std::vector<Folder> to_watch;  // found, not yet watched
    std::optional<Listing> listing;
    // Gave up: from now on every report is unreliable.
    bool broken = false;
    detail::ChangeCollector collected;

    ~State() {
        end_listing();
        if (fd >= 0) ::close(fd);
    }

    std::string full_path(const Folder& folder) const {
        if (folder.path.empty()) return roots[folder.root];
        return roots[folder.root] + "/" + folder.path;
    }

    void end_listing() {
        if (listing) ::closedir(listing->dir);
        listing.reset();
    }

    // The watches taken count against the user's limit shared with every
    // other program (editors, build watchers): a watch that can no longer
    // vouch for anything hands them back at once.
    void give_up() {
        broken = true;
        end_listing();
        to_watch.clear();
        folders.clear();
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    // Watches one folder and starts listing it, so that the folders inside
    // are watched in turn.
    void watch(const Folder& folder) {
        if (folders.size() >= folder_limit) {
            give_up();
            return;
        }
        const std::string full = full_path(folder);
        const int wd = ::inotify_add_watch(fd, full.c_str(), kWatchFlags);
        if (wd < 0) {
            // Gone or replaced by a file since it was seen: its parent's
            // watch reports that. Anything else (the system's watch limit,
            // no permission), or a root that is not there, leaves changes
            // unseen.
            if ((errno != ENOENT && errno != ENOTDIR) || folder.path.empty()) give_up();
            return;
        }
        folders[wd] = folder;
        const int dir_fd = ::open(full.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir_fd < 0) {
            if (errno != ENOENT && errno != ENOTDIR) give_up();
            return;
        }
        struct stat own {};
        if (::fstat(dir_fd, &own) != 0) {
            ::close(dir_fd);
            give_up();
            return;
        }
        DIR* dir = ::fdopendir(dir_fd);
        if (!dir) {
            ::close(dir_fd);
            give_up();
            return;
        }
        listing = Listing{folder, dir, own.st_dev};
    }

    // Reads entries of the folder being listed until it is done, `until`
    // has passed or `entries` are used up; queues the folders found inside.
    void list_some(Clock::time_point until, size_t& entries) {
        Listing& at = *listing;
        while (entries > 0) {
            --entries;
            if (entries % kEntriesPerClockRead == 0 && Clock::now() >= until) return;
            errno = 0;
            const dirent* entry = ::readdir(at.dir);
            if (!entry) {
                // A folder read only in part may hide folders that are
                // never watched.
                if (errno != 0) {
                    give_up();
                } else {
                    end_listing();
                }
                return;
            }
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            bool is_dir = entry->d_type == DT_DIR;
            bool other_device = false;
            if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_DIR) {
                struct stat child {};
                if (::fstatat(::dirfd(at.dir), entry->d_name, &child, AT_SYMLINK_NOFOLLOW) != 0) continue;
                is_dir = S_ISDIR(child.st_mode);
                other_device = child.st_dev != at.device;
            }
            if (!is_dir) continue;
            Folder inner{at.folder.root, below(at.folder.path, name)};
            if (options.skip_inside && options.skip_inside(inner.root, inner.path)) continue;
            // A file system mounted inside the tree may be one whose changes
            // never reach this machine's watches.
            if (other_device && is_network_file_system(full_path(inner).c_str())) {
                give_up();
                return;
            }
            to_watch.push_back(std::move(inner));
        }
    }

    bool setting_up() const { return listing || !to_watch.empty(); }

    void set_up_some() {
        const Clock::time_point until = Clock::now() + kSetupSlice;
        size_t entries = detail::kEntriesPerTake;
        while (!broken && setting_up() && entries > 0) {
            if (listing) {
                list_some(until, entries);
            } else {
                Folder next = std::move(to_watch.back());
                to_watch.pop_back();
                watch(next);
            }
            if (Clock::now() >= until) break;
        }
    }

    // Stops watching a folder moved away and every folder below it; if it
    // was moved within the tree, its new place is watched afresh.
    void forget_below(size_t root, const std::string& path) {
        const std::string prefix = path + "/";
        if (listing && listing->folder.root == root &&
            (listing->folder.path == path || listing->folder.path.compare(0, prefix.size(), prefix) == 0)) {
            end_listing();
        }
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
                if (errno != EAGAIN && errno != EWOULDBLOCK) give_up();
                return;
            }
            if (got == 0) return;
            for (ssize_t at = 0; at < got && !broken;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                handle(*event);
            }
            if (broken) return;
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
            if (folder.path.empty()) give_up();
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

std::optional<size_t> detail::read_max_user_watches(const char* file) {
    Result<std::string> text = read_file_prefix(file, 32);
    unsigned long long limit = 0;
    if (!text || !parse_u64(trim(*text), limit) || limit == 0) return std::nullopt;
    return static_cast<size_t>(limit);
}

size_t detail::watch_budget(std::optional<size_t> max_user_watches, size_t folder_limit) {
    // Half the user's limit is left to the other programs that watch.
    const size_t share = max_user_watches.value_or(kOldestDefaultUserWatches) / 2;
    return std::min(folder_limit, share);
}

FolderWatch::FolderWatch(std::vector<std::string> roots, WatchOptions options) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.roots = std::move(roots);
    s.options = std::move(options);
    s.folder_limit =
        detail::watch_budget(detail::read_max_user_watches(detail::kMaxUserWatchesFile), s.options.folder_limit);
    s.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (s.fd < 0) {
        s.give_up();
        return;
    }
    for (size_t root = 0; root < s.roots.size(); ++root) {
        if (is_network_file_system(s.roots[root].c_str())) {
            s.give_up();
            return;
        }
        s.to_watch.push_back({root, std::string()});
    }
}

FolderWatch::~FolderWatch() = default;

WatchReport FolderWatch::take() {
    State& s = *state_;
    // Nothing to read that could matter: the answer is always the same.
    if (s.broken) return WatchReport{{}, true};
    // Changes made before a folder's watch was set are unseen: until every
    // folder is watched, and in the report of the take that finished it,
    // the watch cannot vouch for what it did not see.
    const bool set_up_before = !s.setting_up();
    s.read_events();
    // Folders that appeared are watched now, and their insides as they are
    // now are covered by the change reported for the folder itself.
    if (!s.broken) s.set_up_some();
    return s.collected.finish(s.broken || !set_up_before || s.setting_up());
}

}  // namespace tovik::platform
