#pragma once
// Watches folders and everything below them for changes, so that work
// which only repeats a read (a repository's state every few seconds) can be
// skipped while nothing changed. POSIX: one inotify watch per folder, set
// up a slice at a time (a big folder listed over several slices) and
// extended as folders appear; Win32: one recursive ReadDirectoryChangesW per
// root.
//
// The watch never blocks and never waits: the owner asks for what happened
// since it last asked. It is the owner's to decide which changes matter; the
// watch only promises to say so whenever it could have missed one, so that
// the owner falls back to doing the work anyway.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::platform {

struct WatchedChange {
    size_t root = 0;   // index into the roots the watch was given
    std::string path;  // below that root, "/" separators; empty: the root itself
    bool operator==(const WatchedChange&) const = default;
};

struct WatchReport {
    // Each path at most once, in the order first seen.
    std::vector<WatchedChange> changes;
    // Something may have changed since the last report without being listed:
    // the watch is not (yet, or any longer) set up on every folder (the
    // system's watch limit, the folder limit below, a network file system,
    // a folder that cannot be read, a root that went away), or the system's
    // queue of changes overflowed, or reading it failed.
    bool unreliable = false;
};

struct WatchOptions {
    // The most folders watched at once (POSIX watches each folder, and
    // takes no more than half the user's inotify watches either). A tree
    // with more gives up the watch: it hands back what it took and reports
    // itself unreliable from then on.
    size_t folder_limit = 65536;
    // Folders whose inside never matters to the owner (given the root index
    // and the path below it): they need not be watched, and changes inside
    // them may or may not be reported.
    std::function<bool(size_t root, std::string_view path)> skip_inside;
};

class FolderWatch {
public:
    // Starts watching each root with everything below it. Never fails: a
    // watch that cannot be set reports itself unreliable.
    explicit FolderWatch(std::vector<std::string> roots, WatchOptions options = {});
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // What changed since the last call (since the start for the first),
    // without waiting. Changes a process completed before this call are
    // listed by it or by a later call, or the report is unreliable.
    WatchReport take();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tovik::platform
