#pragma once
// What the app layer needs of synchronisation: pull and push, the background
// fetch of recent repositories, the selective push and binding an origin.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "git/left_right_counts.hpp"
#include "git/operation_result.hpp"
#include "git/repo_types.hpp"
#include "identity/identity_types.hpp"
#include "util/channel.hpp"
#include "util/result.hpp"

namespace tovik {

// Ahead and behind of the current branch against its upstream; none when the
// folder is no repository, has no remote to fetch, or the branch no upstream.
using FetchCounts = std::optional<AheadBehind>;
using FetchRemoteResult = Result<FetchCounts>;

struct PushTarget {
    std::string tracking_name;
    std::string remote;
    std::string branch;
    std::string oid;
    bool checked = false;
};

struct PrepushCommit {
    std::string id;
    std::vector<std::string> parents;
    std::string subject;
    bool checked = false;
};

namespace selective_range {
struct Unchecked {};
struct Copy {};
struct Direct {
    std::string commit_id;
};
}  // namespace selective_range
using SelectiveRangeState = std::variant<selective_range::Unchecked, selective_range::Copy, selective_range::Direct>;

struct SelectivePushPlan {
    std::string repo_path;
    std::string branch;
    std::string upstream;
    std::string remote;
    std::string remote_branch;
    std::string upstream_oid;
    std::string head_oid;
    std::vector<PrepushCommit> commits;
    SelectiveRangeState range;
};

struct PushPlan {
    std::string repo_path;
    std::string branch;
    std::string head_oid;
    std::vector<PrepushCommit> prepush_commits;
    std::vector<PushTarget> targets;
    std::optional<std::string> upstream;
    std::optional<std::string> upstream_oid;
    std::optional<SelectivePushPlan> selective;
    std::optional<std::string> pending_undo;
    bool confirming = false;
};

namespace selective_push_action {
struct None {};
struct Close {};
struct PushToSelectedBranches {};
struct PushCheckedCommits {};
struct TakeBack {
    std::string commit_id;
};
}  // namespace selective_push_action
using SelectivePushAction =
    std::variant<selective_push_action::None, selective_push_action::Close,
                 selective_push_action::PushToSelectedBranches, selective_push_action::PushCheckedCommits,
                 selective_push_action::TakeBack>;

// Worker body of a recent repository's background fetch; sends one result.
void fetch_remote_state(Sender<FetchRemoteResult> sender, std::string repo_path,
                        std::optional<IdentityProfile> identity);

}  // namespace tovik
