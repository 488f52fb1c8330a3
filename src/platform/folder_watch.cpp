/*
 * Gathers changes between two reports: note keeps each root-and-path pair once, in first-seen
 * order, and past a fixed count stops listing and marks the batch incomplete; finish hands the
 * batch over and starts afresh.
 */
#include "platform/folder_watch_detail.hpp"

#include <utility>

namespace tovik::platform::detail {

namespace {

// More distinct changes than this between two reports are not listed.
constexpr size_t kListedChanges = 8192;

}  // namespace

void ChangeCollector::note(size_t root, std::string path) {
    // Once full, every later note sets missed, even one for a path already listed.
    if (pending_.changes.size() >= kListedChanges) {
        missed_ = true;
        return;
    }
    // The key "3:src/a" for root 3 keeps equal paths under different roots apart.
    std::string key = std::to_string(root);
    key.push_back(':');
    key.append(path);
    if (keys_.insert(std::move(key)).second) pending_.changes.push_back({root, std::move(path)});
}

WatchReport ChangeCollector::finish(bool unreliable) {
    WatchReport report = std::move(pending_);
    report.unreliable = unreliable || missed_;
    pending_ = WatchReport{};
    keys_.clear();
    missed_ = false;
    return report;
}

}  // namespace tovik::platform::detail
