#include "history/history_cache.hpp"

#include <algorithm>

#include "util/worker_launcher.hpp"

namespace tovik {

namespace {

bool same_commits(const CommitList& a, const CommitList& b) {
    return a.shares_store_with(b) || (a.empty() && b.empty());
}

// Freeing a big history (hundreds of megabytes for a million commits) takes
// longer than a frame; the last owner lets it go on a worker instead.
void release_elsewhere(std::shared_ptr<HistoryViewCache> old) {
    Result<std::stop_source> started = worker_launcher().launch([old = std::move(old)](std::stop_token) mutable {
        old.reset();
    });
    (void)started;  // without a thread the body, and the history, went here
}

}  // namespace

void HistoryViewCache::update(const std::shared_ptr<const RepoSnapshot>& snapshot, const HistoryScope& scope,
                              std::string_view filter_text, bool show_remote) {
    std::string query = history_filter_query(filter_text);
    if (valid_ && snapshot == snapshot_ && same_history_scope(scope, scope_) && show_remote == show_remote_ &&
        query == query_) {
        return;
    }
    valid_ = true;
    snapshot_ = snapshot;
    scope_ = scope;
    show_remote_ = show_remote;
    query_ = std::move(query);
    if (!snapshot) {
        *this = HistoryViewCache{};
        return;
    }
    const RepoSnapshot& s = *snapshot;
    if (counts_.tips > 0 && !same_commits(s.commits, tips_commits_)) {
        // Nothing of another history can be reused.
        auto old = std::make_shared<HistoryViewCache>(std::move(*this));
        *this = HistoryViewCache{};
        valid_ = true;
        snapshot_ = snapshot;
        scope_ = scope;
        show_remote_ = show_remote;
        query_ = old->query_;
        counts_ = old->counts_;
        release_elsewhere(std::move(old));
    }

    // Tip rows and labels follow the branch maps and the commit list.
    if (!same_commits(s.commits, tips_commits_) || s.local_branch_oids != local_tips_ ||
        s.remote_branch_oids != remote_tips_ || counts_.tips == 0) {
        ++counts_.tips;
        tips_commits_ = s.commits;
        local_tips_ = s.local_branch_oids;
        remote_tips_ = s.remote_branch_oids;
        labels_ = index_branch_labels(s.commits, branch_labels(s));
        local_rows_.clear();
        remote_rows_.clear();
        for (const auto& [row, positions] : labels_.by_row) {
            for (uint32_t p : positions) {
                const BranchLabel& label = labels_.labels[p];
                (label.local ? local_rows_ : remote_rows_)[label.name] = row;
            }
        }
    }

    // The scope's tips; a branch whose tip is not listed adds nothing.
    std::vector<uint32_t> tips;
    auto add = [&](const std::map<std::string, uint32_t>& rows, const std::string* only) {
        if (only) {
            if (auto it = rows.find(*only); it != rows.end()) tips.push_back(it->second);
            return;
        }
        for (const auto& [name, row] : rows) tips.push_back(row);
    };
    switch (scope.kind) {
        case HistoryScope::Kind::AllBranches:
            add(local_rows_, nullptr);
            if (show_remote) add(remote_rows_, nullptr);
            break;
        case HistoryScope::Kind::LocalBranch: add(local_rows_, &scope.name); break;
        case HistoryScope::Kind::RemoteBranch:
            if (show_remote) add(remote_rows_, &scope.name);
            break;
    }
    std::sort(tips.begin(), tips.end());
    tips.erase(std::unique(tips.begin(), tips.end()), tips.end());

    if (!reachable_valid_ || tips != tip_rows_ || reachable_.flags.size() != s.commits.size() ||
        counts_.tips != reachable_tips_count_) {
        ++counts_.reachable;
        reachable_ = reachable_commit_ids(s.commits, tips);
        tip_rows_ = std::move(tips);
        reachable_valid_ = true;
        reachable_tips_count_ = counts_.tips;
        ++reachable_generation_;
    }

    std::optional<uint32_t> head_row;
    if (s.head_oid) head_row = find_commit_rows(s.commits, {*s.head_oid}).front();
    bool lay_out = head_row != layout_head_;
    if (shown_generation_ != reachable_generation_ || shown_query_ != query_) {
        ++counts_.shown;
        shown_generation_ = reachable_generation_;
        shown_query_ = query_;
        auto shown = std::make_shared<const std::vector<uint32_t>>(filter_history_commits(s.commits, reachable_, query_));
        // The same rows keep their lanes (a refresh that only moved a tip
        // whose commits were shown already, HEAD staying).
        if (*shown != *shown_ || !same_commits(layout_commits_, s.commits)) {
            shown_ = std::move(shown);
            lay_out = true;
        }
    }
    if (lay_out) {
        ++counts_.layouts;
        layout_commits_ = s.commits;
        layout_head_ = head_row;
        layout_ = GraphLayout(s.commits, shown_, head_row);
    }
}

}  // namespace tovik
