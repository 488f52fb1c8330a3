/*
 * Turns a snapshot's commit list into what the history tab draws. A scope gives its start tips.
 * find_commit_rows maps those tips to rows, and reachable_commit_ids flags every row reachable
 * from them. filter_history_commits keeps, in list order, the reachable rows whose author matches
 * the query. GraphLayout then lays lanes over that shown list only as far down as asked, storing
 * the lanes every kCheckpointRows rows so any range can be replayed. index_branch_labels reuses
 * find_commit_rows to hang the branch labels on their rows.
 */
#include "history/history_graph.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "util/text.hpp"

namespace tovik {

namespace {

// The value of one hex digit in either case, or -1 for any other character, which raw_id takes to
// mean "not an id".
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The raw bytes of a hex id of `size` bytes; empty when it is not one.
std::string raw_id(std::string_view hex, size_t size) {
    // A hex id must be exactly twice the raw size: with 20-byte ids only 40 hex characters pass,
    // so an abbreviated id gives an empty string and is never looked up.
    if (hex.size() != 2 * size) return {};
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        const int hi = hex_value(hex[2 * i]);
        const int lo = hex_value(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return {};
        // Two digits make one byte: "a3" gives 10 * 16 + 3 = 163.
        out[i] = static_cast<char>(hi * 16 + lo);
    }
    return out;
}

// Packs up to the first 8 raw bytes into a number used only as a hash key; shorter ids leave the
// rest zero. Both sides of the lookup use this function, so byte order does not matter, and
// distinct ids that share a key are told apart by a full comparison.
uint64_t id_prefix(std::string_view raw) {
    uint64_t key = 0;
    std::memcpy(&key, raw.data(), std::min<size_t>(raw.size(), sizeof key));
    return key;
}

}  // namespace

std::string history_scope_text(const HistoryScope& scope) {
    switch (scope.kind) {
        case HistoryScope::Kind::LocalBranch: return fmt::format("本地：{}", scope.name);
        case HistoryScope::Kind::RemoteBranch: return fmt::format("远程：{}", scope.name);
        case HistoryScope::Kind::AllBranches: break;
    }
    return "所有分支";
}

std::vector<std::string> scope_start_tips(const HistoryScope& scope, const RepoSnapshot& snapshot, bool show_remote) {
    std::vector<std::string> tips;
    switch (scope.kind) {
        case HistoryScope::Kind::AllBranches:
            // Tips come in map order and may repeat when two branches point at one commit; the
            // callers accept duplicates.
            for (const auto& [name, id] : snapshot.local_branch_oids) tips.push_back(id);
            if (show_remote)
                for (const auto& [name, id] : snapshot.remote_branch_oids) tips.push_back(id);
            break;
        case HistoryScope::Kind::LocalBranch:
            if (auto it = snapshot.local_branch_oids.find(scope.name); it != snapshot.local_branch_oids.end())
                tips.push_back(it->second);
            break;
        case HistoryScope::Kind::RemoteBranch:
            if (!show_remote) break;
            if (auto it = snapshot.remote_branch_oids.find(scope.name); it != snapshot.remote_branch_oids.end())
                tips.push_back(it->second);
            break;
    }
    return tips;
}

std::vector<std::optional<uint32_t>> find_commit_rows(const CommitList& commits, const std::vector<std::string>& ids) {
    std::vector<std::optional<uint32_t>> rows(ids.size());
    const size_t id_size = commits.id_size();
    std::vector<std::string> raw(ids.size());
    // Ids bucketed by their key; one bucket can hold several ids, including the same id given
    // twice, and each index in it is filled on its own.
    std::unordered_map<uint64_t, std::vector<size_t>> wanted;
    size_t missing = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        raw[i] = raw_id(ids[i], id_size);
        if (raw[i].empty()) continue;
        wanted[id_prefix(raw[i])].push_back(i);
        // Only well-formed ids count as missing, so a malformed one never keeps the scan running
        // to the end of the list.
        ++missing;
    }
    for (size_t row = 0; row < commits.size() && missing > 0; ++row) {
        const std::string_view id = commits[row].id();
        const auto it = wanted.find(id_prefix(id));
        if (it == wanted.end()) continue;
        for (size_t i : it->second) {
            // The full comparison rejects a row that only shares the 8-byte key; the `!rows[i]`
            // test keeps the first row found and stops `missing` from being counted down twice for
            // one id.
            if (!rows[i] && raw[i] == id) {
                rows[i] = static_cast<uint32_t>(row);
                --missing;
            }
        }
    }
    return rows;
}

ReachableRows reachable_commit_ids(const CommitList& commits, const std::vector<uint32_t>& tip_rows) {
    ReachableRows reachable;
    reachable.flags = commits.reachable_rows(tip_rows);
    // The count is used by filter_history_commits to reserve room for the shown list.
    reachable.count = static_cast<size_t>(std::count(reachable.flags.begin(), reachable.flags.end(), uint8_t{1}));
    return reachable;
}

std::string history_filter_query(std::string_view filter_text) { return unicode_lower(trim(filter_text)); }

std::vector<uint32_t> filter_history_commits(const CommitList& commits, const ReachableRows& reachable,
                                             std::string_view query) {
    std::vector<uint32_t> shown;
    shown.reserve(reachable.count);
    // Bounded by both sizes, so flags shorter than the list simply leave the later rows out.
    const size_t n = std::min(commits.size(), reachable.flags.size());
    if (query.empty()) {
        for (size_t row = 0; row < n; ++row)
            if (reachable.flags[row]) shown.push_back(static_cast<uint32_t>(row));
        return shown;
    }
    // Authors are stored once each, so the text test runs once per author.
    std::vector<uint8_t> author_matches(commits.author_count(), 0);
    for (size_t a = 0; a < author_matches.size(); ++a)
        author_matches[a] = unicode_lower(commits.author_text(a)).find(query) != std::string::npos;
    for (size_t row = 0; row < n; ++row) {
        // A row's author is tested by looking up its index in the per-author results, so no text
        // is lower-cased per commit.
        if (reachable.flags[row] && author_matches[commits[row].author_index()])
            shown.push_back(static_cast<uint32_t>(row));
    }
    return shown;
}

// ---------------------------------------------------------------------------
// Lanes

GraphLayout::GraphLayout(CommitList commits, std::shared_ptr<const std::vector<uint32_t>> shown,
                         std::optional<uint32_t> head_row)
    : commits_(std::move(commits)), shown_(std::move(shown)) {
    // Shown rows come in log order, which is the order of the list. A lane
    // for a commit that is not shown would run on to the bottom.
    if (head_row && shown_ && std::binary_search(shown_->begin(), shown_->end(), *head_row)) {
        // HEAD's lane is the first lane, so it sits at position 0 and every row above HEAD's
        // commit passes it down; binary_search relies on the shown rows being in ascending order.
        lanes_.push_back(*head_row);
        max_lanes_ = 1;
        joins_head_ = true;
    }
}

void GraphLayout::parent_lanes_of(uint32_t commit_row, std::vector<LaneId>& out) {
    out.clear();
    const CommitRef c = commits_[commit_row];
    for (size_t k = 0; k < c.parent_count(); ++k) {
        if (std::optional<uint32_t> p = c.parent_row(k)) {
            out.push_back(*p);
            continue;
        }
        const std::string_view id = c.parent_id(k);
        // A parent outside the list gets the next number after the list's size when it is first
        // seen; later commits with the same parent reuse that lane, so their lines meet.
        auto [it, added] =
            outside_.try_emplace(id, static_cast<LaneId>(commits_.size() + outside_ids_.size()));
        if (added) outside_ids_.push_back(id);
        out.push_back(it->second);
    }
}

void GraphLayout::place(size_t index, std::vector<LaneId>& lanes, GraphRow* row) {
    const LaneId self = (*shown_)[index];
    size_t j = static_cast<size_t>(std::find(lanes.begin(), lanes.end(), self) - lanes.begin());
    // No lane is waiting for this commit (for example a branch tip), so it opens a new lane at the
    // right edge.
    if (j == lanes.size()) lanes.push_back(self);
    if (row) row->lanes_before = lanes;
    max_lanes_ = std::max(max_lanes_, lanes.size());
    // The commit's lane is handed to its parents: new parents are inserted in order where it
    // stood, and parents already waiting in a lane merge into it. Example: lanes [5, 9], commit 5
    // with parents 7 and 9 gives j = 0, then [9], then [7, 9]; so parent_lanes is [0, 1] and
    // own_lane is 0.
    lanes.erase(lanes.begin() + static_cast<std::ptrdiff_t>(j));
    size_t pos = std::min(j, lanes.size());
    parent_lanes_of(self, parents_scratch_);
    for (LaneId parent : parents_scratch_) {
        if (std::find(lanes.begin(), lanes.end(), parent) != lanes.end()) continue;
        lanes.insert(lanes.begin() + static_cast<std::ptrdiff_t>(pos), parent);
        ++pos;
    }
    max_lanes_ = std::max(max_lanes_, lanes.size());
    if (!row) return;
    row->parent_lanes.clear();
    for (LaneId parent : parents_scratch_) {
        row->parent_lanes.push_back(
            static_cast<uint32_t>(std::find(lanes.begin(), lanes.end(), parent) - lanes.begin()));
    }
    row->lanes_after = lanes;
    row->own_lane = static_cast<uint32_t>(j);
}

void GraphLayout::extend_to(size_t n) {
    n = std::min(n, size());
    while (done_ < n) {
        // Stores the lanes above row done_ when done_ is a multiple of kCheckpointRows and that
        // checkpoint is not yet kept; for example at done_ = 256 this becomes checkpoints_[1].
        if (done_ % kCheckpointRows == 0 && checkpoints_.size() == done_ / kCheckpointRows) checkpoints_.push_back(lanes_);
        place(done_, lanes_, nullptr);
        ++done_;
    }
}

std::vector<GraphRow> GraphLayout::rows(size_t first, size_t last) {
    last = std::min(last, size());
    std::vector<GraphRow> out;
    if (first >= last) return out;
    extend_to(last);
    // Replays on a copy from the checkpoint at or before `first`, so lanes_ is left alone.
    // Example: first = 600 starts at checkpoint 2 (row 512), places rows 512..599 without output,
    // then fills rows 600..last-1. extend_to(last) has already stored that checkpoint.
    const size_t checkpoint = first / kCheckpointRows;
    std::vector<LaneId> lanes = checkpoints_[checkpoint];
    out.reserve(last - first);
    for (size_t i = checkpoint * kCheckpointRows; i < last; ++i) {
        if (i < first) {
            place(i, lanes, nullptr);
        } else {
            out.emplace_back();
            place(i, lanes, &out.back());
        }
    }
    return out;
}

std::string GraphLayout::lane_commit_id(LaneId lane) const {
    if (lane < commits_.size()) return commits_[lane].hash();
    // Numbers that are neither a row nor a known outside parent give an empty string.
    const size_t outside = lane - commits_.size();
    return outside < outside_ids_.size() ? object_id_hex(outside_ids_[outside]) : std::string();
}

std::vector<GraphRow> layout_graph_rows(const CommitList& commits, const std::vector<uint32_t>& shown,
                                        std::optional<uint32_t> head_row) {
    // Copies the shown rows into a shared vector that the layout can hold.
    GraphLayout layout(commits, std::make_shared<const std::vector<uint32_t>>(shown), head_row);
    return layout.rows(0, shown.size());
}

// ---------------------------------------------------------------------------
// Branch labels

std::vector<BranchLabel> branch_labels(const RepoSnapshot& snapshot) {
    std::vector<BranchLabel> labels;
    labels.reserve(snapshot.local_branch_oids.size() + snapshot.remote_branch_oids.size());
    for (const auto& [name, id] : snapshot.local_branch_oids) labels.push_back({name, id, true});
    for (const auto& [name, id] : snapshot.remote_branch_oids) labels.push_back({name, id, false});
    // Being stable, the sort keeps a local branch ahead of a remote-tracking one with the same
    // name.
    std::stable_sort(labels.begin(), labels.end(),
                     [](const BranchLabel& a, const BranchLabel& b) { return a.name < b.name; });
    return labels;
}

bool branch_label_shown(const BranchLabel& label, const RepoSnapshot& snapshot, bool show_remote) {
    // The test is by name only, so with the switch off any label named like a local branch is
    // drawn.
    return show_remote || snapshot.local_branch_oids.contains(label.name);
}

LabelIndex index_branch_labels(const CommitList& commits, std::vector<BranchLabel> labels) {
    LabelIndex index;
    index.labels = std::move(labels);
    std::vector<std::string> ids;
    ids.reserve(index.labels.size());
    for (const BranchLabel& label : index.labels) ids.push_back(label.commit_id);
    const std::vector<std::optional<uint32_t>> rows = find_commit_rows(commits, ids);
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i]) index.by_row[*rows[i]].push_back(static_cast<uint32_t>(i));
    return index;
}

}  // namespace tovik
