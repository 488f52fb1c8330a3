#pragma once
// Between the two halves of the folder watch (posix/folder_watch.cpp,
// win32/folder_watch.cpp); nothing outside src/platform includes it.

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

}  // namespace tovik::platform::detail
