#pragma once
// Between the two halves of the folder watch (posix/folder_watch.cpp,
// win32/folder_watch.cpp); nothing outside src/platform includes it.

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>

#include "platform/folder_watch.hpp"

namespace tovik::platform::detail {

// The changes seen since the last report, each path once. Past a bound the
// paths are no longer listed one by one: the report says it is incomplete.
class ChangeCollector {
public:
    void note(size_t root, std::string path);
    void missed() { missed_ = true; }
    // The report so far, unreliable also when `unreliable`; starts afresh.
    WatchReport finish(bool unreliable);

private:
    WatchReport pending_;
    std::unordered_set<std::string> keys_;
    bool missed_ = false;
};

// POSIX: the most folder entries one take lists, however fast it goes: a
// folder of hundreds of thousands of entries is listed over many takes.
inline constexpr size_t kEntriesPerTake = 8192;

// POSIX: the user's limit of inotify watches, shared by all their programs.
inline constexpr const char* kMaxUserWatchesFile = "/proc/sys/fs/inotify/max_user_watches";

// The number in `file`; none when it cannot be read.
std::optional<size_t> read_max_user_watches(const char* file);

// The most folders one watch takes, given the user's limit (none: unknown)
// and the owner's `folder_limit`: well below the user's limit, so that
// their other programs keep theirs.
size_t watch_budget(std::optional<size_t> max_user_watches, size_t folder_limit);

}  // namespace tovik::platform::detail
