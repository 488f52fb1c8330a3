#pragma once
// What the history tab derives from a snapshot, kept from frame to frame and
// recomputed only when its inputs change, so that what is shown is always
// current while a frame with nothing new costs the same for any number of
// commits:
//   branch tips and labels   by the commit list and the two branch maps
//   reachable rows           by the commit list and the scope's tip rows
//   shown rows               by the reachable rows and the filter query
//   graph lanes              by the shown rows and HEAD's row, laid out lazily
// A new snapshot that shares its history with the last one (a refresh with
// no new commits) keeps all of it.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "git/repo_types.hpp"
#include "history/history_graph.hpp"
#include "history/history_scope.hpp"

namespace tovik {

class HistoryViewCache {
public:
    // Brings everything up to date for this frame's inputs.
    void update(const std::shared_ptr<const RepoSnapshot>& snapshot, const HistoryScope& scope,
                std::string_view filter_text, bool show_remote);

    // Valid after update().
    const std::vector<uint32_t>& shown() const { return *shown_; }
    const std::shared_ptr<const std::vector<uint32_t>>& shown_ptr() const { return shown_; }
    GraphLayout& layout() { return layout_; }
    const LabelIndex& labels() const { return labels_; }

    // How often each part was computed, for tests and benchmarks.
    struct Counts {
        uint64_t tips = 0;
        uint64_t reachable = 0;
        uint64_t shown = 0;
        uint64_t layouts = 0;
    };
    const Counts& counts() const { return counts_; }

    // Forgets everything (a closed repository's history is not kept).
    void clear() { *this = HistoryViewCache{}; }

private:
    // The frame's inputs as last seen.
    std::shared_ptr<const RepoSnapshot> snapshot_;
    HistoryScope scope_;
    bool show_remote_ = true;
    std::string query_;
    bool valid_ = false;

    // Tips and labels.
    CommitList tips_commits_;
    std::map<std::string, std::string> local_tips_;
    std::map<std::string, std::string> remote_tips_;
    std::map<std::string, uint32_t> local_rows_;   // branches whose tip is listed
    std::map<std::string, uint32_t> remote_rows_;
    LabelIndex labels_;

    // Reachable rows.
    std::vector<uint32_t> tip_rows_;
    bool reachable_valid_ = false;
    ReachableRows reachable_;
    uint64_t reachable_generation_ = 0;
    uint64_t reachable_tips_count_ = 0;  // counts_.tips when the rows were walked

    // Shown rows and lanes.
    uint64_t shown_generation_ = UINT64_MAX;
    std::string shown_query_;
    std::shared_ptr<const std::vector<uint32_t>> shown_ = std::make_shared<const std::vector<uint32_t>>();
    CommitList layout_commits_;
    std::optional<uint32_t> layout_head_;  // HEAD's row the lanes were laid out for
    GraphLayout layout_;

    Counts counts_;
};

}  // namespace tovik
