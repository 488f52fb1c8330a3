#pragma once
// Which commits the history tab shows and how their graph is laid out: the
// start tips of a scope, the commits reachable from them, the author filter,
// the graph lanes and the branch labels. Free of the GUI toolkit; the tab
// keeps the results in a HistoryViewCache (history_cache.hpp) so that a frame
// recomputes only what its inputs changed.
//
// Commits are named by their row in the snapshot's CommitList; a shown list
// is a list of rows in log order.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "git/commit_list.hpp"
#include "git/repo_types.hpp"
#include "history/history_scope.hpp"

namespace tovik {

// "所有分支", "本地：{}" or "远程：{}".
std::string history_scope_text(const HistoryScope& scope);


// The commit ids the scope follows: every local tip and, with the switch on,
// every remote-tracking tip for all branches; the one branch's tip (none
// when it is missing, or for a remote-tracking branch while the switch is off).
std::vector<std::string> scope_start_tips(const HistoryScope& scope, const RepoSnapshot& snapshot, bool show_remote);

// The rows of the given hex ids, in one pass over the list that ends once
// every id is found (branch tips sit near the top of a date-ordered log);
// none for an id that is not listed.
std::vector<std::optional<uint32_t>> find_commit_rows(const CommitList& commits, const std::vector<std::string>& ids);

// The commits reachable from the tips, one flag per row. An id without a
// commit in the list (a tip of an empty branch, a parent cut off by a shallow
// clone) is reachable but matches no row, so it is not kept.
struct ReachableRows {
    std::vector<uint8_t> flags;  // 1 for a reachable row
    size_t count = 0;
    bool contains(uint32_t row) const { return row < flags.size() && flags[row] != 0; }
};
ReachableRows reachable_commit_ids(const CommitList& commits, const std::vector<uint32_t>& tip_rows);

// The filter text as it is matched: Unicode white space trimmed at both
// ends, then lower-cased.
std::string history_filter_query(std::string_view filter_text);

// The rows, in log order, of the reachable commits whose author text ("name
// <e-mail>"), lower-cased, contains `query` (every reachable commit for an
// empty query).
std::vector<uint32_t> filter_history_commits(const CommitList& commits, const ReachableRows& reachable,
                                             std::string_view query);

// A lane is named by the commit it waits for: a row of the list, or for a
// parent outside the list (cut off by a shallow clone), a number from the
// list's size on.
using LaneId = uint32_t;

// The lanes of one shown commit: as they stand when it is placed (its own
// lane included), where each parent goes, and the lanes below the row.
struct GraphRow {
    std::vector<LaneId> lanes_before;
    std::vector<uint32_t> parent_lanes;  // per parent in git's order: its position in lanes_after
    std::vector<LaneId> lanes_after;
    uint32_t own_lane = 0;

    bool operator==(const GraphRow&) const = default;
};

// The lanes of a shown list, laid out only as far down as asked: the lanes
// of row i depend only on rows 0..i, so a table that has shown its first
// screen has laid out just that. Rows already passed are not kept; the lanes
// are kept every kCheckpointRows rows, and a range of rows is replayed from
// the checkpoint before it.
//
// The working-tree row above the list belongs to HEAD's commit: given
// HEAD's row and that row is shown, the lanes start with one lane, at
// position 0 under the working-tree row, waiting for HEAD's commit, so the
// rows above it carry that lane down to it whatever their order.
class GraphLayout {
public:
    static constexpr size_t kCheckpointRows = 256;

    GraphLayout() = default;
    GraphLayout(CommitList commits, std::shared_ptr<const std::vector<uint32_t>> shown,
                std::optional<uint32_t> head_row = std::nullopt);

    // Whether the working-tree row's lane leads down to HEAD's commit.
    bool worktree_joins_head() const { return joins_head_; }

    size_t size() const { return shown_ ? shown_->size() : 0; }
    // Lays out the rows [0, n) (n capped at the size) unless done already.
    void extend_to(size_t n);
    size_t laid_out() const { return done_; }
    // The most lanes any laid-out row has before or after it; 1 without rows.
    size_t lane_count() const { return max_lanes_ == 0 ? 1 : max_lanes_; }
    // The rows [first, last), laid out first as far as needed.
    std::vector<GraphRow> rows(size_t first, size_t last);
    // The hex id of the commit a lane waits for.
    std::string lane_commit_id(LaneId lane) const;

private:
    void parent_lanes_of(uint32_t commit_row, std::vector<LaneId>& out);
    // One step: places shown row `index` into `lanes`; fills `row` when given.
    void place(size_t index, std::vector<LaneId>& lanes, GraphRow* row);

    CommitList commits_;
    std::shared_ptr<const std::vector<uint32_t>> shown_;
    std::vector<LaneId> lanes_;                     // the lanes below row done_ - 1
    std::vector<std::vector<LaneId>> checkpoints_;  // [k]: the lanes above row k * kCheckpointRows
    std::unordered_map<std::string_view, LaneId> outside_;
    std::vector<std::string_view> outside_ids_;
    std::vector<LaneId> parents_scratch_;
    size_t done_ = 0;
    size_t max_lanes_ = 0;
    bool joins_head_ = false;
};

// Every row of a shown list laid out at once.
std::vector<GraphRow> layout_graph_rows(const CommitList& commits, const std::vector<uint32_t>& shown,
                                        std::optional<uint32_t> head_row = std::nullopt);

// A branch label: a local or remote-tracking branch and the commit it names.
struct BranchLabel {
    std::string name;
    std::string commit_id;
    bool local = false;
};

// The local branches and then the remote-tracking ones, stably sorted by
// name in byte order (the switch filters them only when they are drawn).
std::vector<BranchLabel> branch_labels(const RepoSnapshot& snapshot);

// A label is drawn while remote branches are shown, or when its name is a
// local branch name of the snapshot.
bool branch_label_shown(const BranchLabel& label, const RepoSnapshot& snapshot, bool show_remote);

// The labels by the row of their commit (labels of commits outside the list
// are left out); each row's labels in label order.
struct LabelIndex {
    std::vector<BranchLabel> labels;
    std::unordered_map<uint32_t, std::vector<uint32_t>> by_row;  // row -> positions in `labels`
};
LabelIndex index_branch_labels(const CommitList& commits, std::vector<BranchLabel> labels);

}  // namespace tovik
